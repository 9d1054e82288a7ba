// Video decode speed on one core: objects in, I420 pictures out of the decode thread. Each round passes
// the clip once through the library's live path and once through a bare OpenH264 decoder (the same
// decoder and settings, access units straight in, pictures left where the decoder put them), alternating
// in the same process on the same core; `ratio_to_openh264` is the live path's speed over the bare
// decoder's, which shows what the path around the decoder costs. After the rounds the same clip goes
// through FFmpeg's own H.264 decoder; `ratio_to_ffmpeg` is the library's speed over FFmpeg's. Both figures
// mean the same on a busy machine. The reported time is the live path's alone.
#include "live_media.h"

#include <wels/codec_api.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <pthread.h>
#include <sched.h>

using namespace live_test;

namespace {

using Clock = std::chrono::steady_clock;

void pin_to_one_core()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu(), &set);
    sched_setaffinity(0, sizeof set, &set);  // threads made from now on inherit it
}

// Sleeps on the list's condition until the decode thread queues a picture, then frees what is queued;
// returns how many pictures that was.
size_t free_when_queued(tarn_output_list* list)
{
    pthread_mutex_lock(&list->mutex);
    while (tarn_list_get_count(&list->list) == 0)
        pthread_cond_wait(&list->cond, &list->mutex);
    pthread_mutex_unlock(&list->mutex);
    size_t pictures = 0;
    take_queued(list, [&](void* item) {
        tarn_free_video_item(item);
        ++pictures;
    });
    return pictures;
}

// Pictures a second of FFmpeg's H.264 decoder, one thread, over `rounds` passes of the clip; 0 when it
// cannot be opened.
double ffmpeg_fps(const h264_clip& clip, size_t rounds)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double fps = 0;
    if (context != nullptr && packet != nullptr && frame != nullptr) {
        context->thread_count = 1;
        if (avcodec_open2(context, codec, nullptr) == 0) {
            size_t pictures = 0;
            const auto start = Clock::now();
            for (size_t round = 0; round < rounds; ++round) {
                for (const bytes& unit : clip.units) {
                    av_new_packet(packet, int(unit.size()));
                    memcpy(packet->data, unit.data(), unit.size());
                    avcodec_send_packet(context, packet);
                    av_packet_unref(packet);
                    while (avcodec_receive_frame(context, frame) == 0)
                        ++pictures;
                }
            }
            fps = double(pictures) / std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return fps;
}

// A bare OpenH264 decoder set up as the live path sets up its own.
class bare_openh264 {
public:
    bare_openh264()
    {
        if (WelsCreateDecoder(&dec_) != 0 || dec_ == nullptr) {
            dec_ = nullptr;
            return;
        }
        SDecodingParam param{};
        param.eEcActiveIdc = ERROR_CON_FRAME_COPY;
        param.sVideoProperty.size = sizeof param.sVideoProperty;
        param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_DEFAULT;
        ready_ = dec_->Initialize(&param) == 0;
    }
    ~bare_openh264()
    {
        if (dec_ != nullptr && ready_)
            dec_->Uninitialize();
        if (dec_ != nullptr)
            WelsDestroyDecoder(dec_);
    }
    bool ready() const { return ready_; }
    // Decodes every unit of the clip once; the number of pictures it gave out.
    size_t pass(const h264_clip& clip)
    {
        size_t pictures = 0;
        for (const bytes& unit : clip.units) {
            uint8_t* planes[3] = {};
            SBufferInfo info{};
            dec_->DecodeFrameNoDelay(unit.data(), int(unit.size()), planes, &info);
            pictures += info.iBufferStatus == 1 ? 1 : 0;
        }
        return pictures;
    }

private:
    ISVCDecoder* dec_ = nullptr;
    bool ready_ = false;
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void decode_clip(benchmark::State& state, int width, int height)
{
    pin_to_one_core();
    h264_clip clip = load_clip(width, height);
    bare_openh264 bare;
    if (!bare.ready()) {
        state.SkipWithError("no OpenH264 decoder");
        return;
    }
    decoder_env env;
    tarn_decoder_manage* m = env.manage;
    strcpy(m->camera_id, "cam0");
    tarn_output_list_init(&m->video_list);
    m->g_videodec_thread_running = 1;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, thread_dec_video_openh264, m) != 0) {
        state.SkipWithError("no decode thread");
        return;
    }
    uint32_t stamp = 1000;
    size_t frames = 0, pushed = 0, barePictures = 0;
    double liveSeconds = 0, bareSeconds = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (const bytes& unit : clip.units) {
            env.video.push(video_object(stamp, {{stamp, unit}}));
            stamp += 66;
        }
        pushed += clip.units.size();
        // The demultiplexer gives a frame out when the next one begins: one stays in flight.
        while (frames + 1 < pushed)
            frames += free_when_queued(&m->video_list);
        const double live = seconds_since(start);
        state.SetIterationTime(live);
        liveSeconds += live;
        start = Clock::now();
        barePictures += bare.pass(clip);
        bareSeconds += seconds_since(start);
    }
    const double fps = double(frames) / liveSeconds;
    const double bareFps = double(barePictures) / bareSeconds;
    m->g_videodec_thread_running = 0;
    pthread_join(thread, nullptr);
    live_object_free(&m->v_object);
    tarn_output_list_destroy(&m->video_list, tarn_free_video_item);
    const double ffmpeg = ffmpeg_fps(clip, size_t(state.iterations()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(clip.units.size()));
    state.counters["fps"] = fps;
    state.counters["realtime"] = fps / 15.0;  // the clips run at 15 pictures a second
    state.counters["openh264_fps"] = bareFps;
    state.counters["ratio_to_openh264"] = fps / bareFps;
    state.counters["ffmpeg_fps"] = ffmpeg;
    state.counters["ratio_to_ffmpeg"] = ffmpeg > 0 ? fps / ffmpeg : 0;
}

void BM_VideoDecode640x360(benchmark::State& state) { decode_clip(state, 640, 360); }

void BM_VideoDecode1280x720(benchmark::State& state) { decode_clip(state, 1280, 720); }

}  // namespace

BENCHMARK(BM_VideoDecode640x360)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_VideoDecode1280x720)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_MAIN();
