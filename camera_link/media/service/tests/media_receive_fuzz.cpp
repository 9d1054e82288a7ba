// libFuzzer target for the media receive path, from a received packet to the decoder's read callbacks: the
// input is a run of packets (stream, length, bytes), each cut into blocks by the transport's dispatch and
// inserted into the stream's packet manager; then, on a clock moved past every buffering time, the
// decoder's read callbacks take the due groups (FEC repair, object layout) and hand out their bytes
// (H.264 frame numbers, u-law chunks, AMR frames).
#include "avt_transport.h"
#include "fuzz_budget.h"
#include "rtsp_stream_source.h"
#include "tarn_audio_decode.h"
#include "tarn_video_decode.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

uint32_t now = 1000;
uint32_t Clock() { return now; }

struct Reader {
    tarn_decoder_manage* m;
    live_stream_source inner;
};
Reader videoReader, audioReader;

// The stream as the decoder sees it, but never waiting: with nothing due the decode thread is told to end,
// so the read callback returns.
int32_t TakeNow(Reader& r, std::atomic<uint8_t>& running, live_object* out)
{
    if (r.inner.take(r.inner.ctx, out, 0) == 1)
        return 1;
    running = 0;
    return 0;
}
int32_t TakeVideo(void*, live_object* out, uint32_t)
{
    return TakeNow(videoReader, videoReader.m->g_videodec_thread_running, out);
}
int32_t TakeAudio(void*, live_object* out, uint32_t)
{
    return TakeNow(audioReader, audioReader.m->audiodec_thread_running, out);
}

void OnBlock(avt_recv_handle*, void* stream, avt_blk block)
{
    rtsp_stream_insert(static_cast<rtsp_stream*>(stream), std::move(block));
}

void Drain(int (*read)(void*, uint8_t*, int), tarn_decoder_manage* m)
{
    uint8_t buffer[2048];
    for (int i = 0; i < 256 && read(m, buffer, sizeof buffer) > 0; ++i) {
    }
}

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    static const bool clockSet = (avt_pkt_clock.set_for_test(&Clock), true);
    (void)clockSet;
    if (size < 1)
        return;
    const uint8_t choice = data[0];
    rtsp_stream video, audio;
    video.stream_type = RTSP_STREAM_VIDEO;
    audio.stream_type = RTSP_STREAM_AUDIO;
    live_stream_source videoSource = rtsp_stream_source(&video), audioSource = rtsp_stream_source(&audio);
    videoSource.open(videoSource.ctx, 500, 200, 0, nullptr);
    audioSource.open(audioSource.ctx, 500, 200, 0, nullptr);

    for (size_t at = 1; at + 3 <= size;) {
        rtsp_stream* stream = data[at] & 1 ? &audio : &video;
        const size_t length = std::min<size_t>(size_t(data[at + 1]) << 8 | data[at + 2], size - at - 3);
        at += 3;
        avt_blk_ptr packet(static_cast<uint8_t*>(std::malloc(length ? length : 1)));
        std::memcpy(packet.get(), data + at, length);
        avt_exec_callback(uint32_t(length), std::move(packet), stream, nullptr, OnBlock);
        at += length;
        now += 5;
    }
    now += 10000;  // every group is due

    auto* m = new tarn_decoder_manage{};
    videoReader = {m, videoSource};
    audioReader = {m, audioSource};
    m->video_source = videoSource;
    m->video_source.take = TakeVideo;
    m->audio_source = audioSource;
    m->audio_source.take = TakeAudio;
    m->g_videodec_thread_running = 1;
    Drain(custom_read_v_data, m);
    m->audiodec_thread_running = 1;
    Drain(choice & 1 ? custom_read_a_data_amr : custom_read_a_data_ulaw, m);
    live_object_free(&m->v_object);
    std::free(m->a_chunk);
    delete m;
    videoSource.close(videoSource.ctx);
    audioSource.close(audioSource.ctx);
}
