#include "tarn_audio_decode.h"

#include "live_demuxer.h"
#include "live_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kTakeWaitMsec = 10;
constexpr char kAmrMagic[] = "#!AMR\n";
constexpr uint32_t kAmrMagicSize = sizeof kAmrMagic - 1;
constexpr uint32_t kAmrHeaderSize = 4;
constexpr uint32_t kAmrFrameMsec = 20;
constexpr uint32_t kAmrFrameBytes = 320;  // 160 samples of 16 bits
constexpr uint32_t kUlawBytesPerMsec = 8;
// The camera stamps a 2048-byte u-law object with the time of its second half.
constexpr uint32_t kUlawLongObject = 2048;
constexpr uint32_t kUlawLongObjectLead = 128;

void align_video_to_audio(tarn_decoder_manage* m, uint32_t stamp)
{
    m->first_audio_packet = 0;
    LIVE_LOG(2, "%s [AUDIO] avt_get_packet_list success. timestamp[%u] current[%u]", stamp, tarn_decoder_clock.now());
    if (m->timebase_aligned.exchange(1) != 0)
        return;
    LIVE_LOG(2, "%s [AUDIO] RESET VIDEO TIME");
    if (m->video_source.adopt_time_base)
        m->video_source.adopt_time_base(m->video_source.ctx, m->audio_source.ctx);
}

void set_chunk(tarn_decoder_manage* m, uint8_t* bytes, uint32_t size)
{
    free(m->a_chunk);
    m->a_chunk = bytes;
    m->a_chunk_size = size;
    m->a_chunk_pos = 0;
}

void load_amr(tarn_decoder_manage* m, live_object& o)
{
    int32_t count = o.size >= kAmrHeaderSize ? static_cast<int8_t>(o.data[0]) : 0;
    uint32_t frameSize = o.size >= kAmrHeaderSize ? (uint32_t{o.data[2]} << 8) | o.data[3] : 0;
    uint32_t total = count > 0 ? uint32_t(count) * frameSize : 0;
    if (total == 0 || o.size != total + kAmrHeaderSize) {
        LIVE_LOG(3, "%s invalid data... pkt_data_len[%u] frame_num[%d] total_size[%u] buf_size[%d]", o.size, count,
                 total, int(TARN_AUDIO_READ_BUFFER));
        return;
    }
    auto* frames = static_cast<uint8_t*>(malloc(total));
    if (frames == nullptr) {
        LIVE_LOG(4, "%s alloc error");
        return;
    }
    memcpy(frames, o.data + kAmrHeaderSize, total);
    set_chunk(m, frames, total);
    m->a_map.add_chunk(total, o.time_stamp, kAmrFrameMsec, frameSize);
}

void load_ulaw(tarn_decoder_manage* m, live_object& o)
{
    uint32_t total = uint32_t{o.k} * o.symbol_size;
    if (o.k == 0 || o.symbol_size == 0 || o.data == nullptr || o.size > total) {
        LIVE_LOG(3, "%s invalid fec param. tot_nb_source_symbols[%u] symbol_size[%u]", o.k, o.symbol_size);
        return;
    }
    uint32_t size = o.size;
    if (!o.complete) {
        LIVE_LOG(3, "%s [AUDIO] fec decode failed! total[%u] buf_size[%u] data_size[%u] ts[%u]", o.k,
                 TARN_AUDIO_READ_BUFFER, total, o.time_stamp);
        if (total > TARN_AUDIO_READ_BUFFER || o.received == nullptr)
            return;
        auto* out = static_cast<uint8_t*>(malloc(total));
        if (out == nullptr)
            return;
        tarn_conceal_ulaw(o, out);
        ++m->counts.sound_concealed;
        free(o.data);
        o.data = out;
        size = total;
    }
    uint32_t base = total == kUlawLongObject ? o.time_stamp - kUlawLongObjectLead : o.time_stamp;
    set_chunk(m, o.data, size);
    o.data = nullptr;
    m->a_map.add_chunk(size, base, 1, kUlawBytesPerMsec);
}

int read_audio(tarn_decoder_manage* m, uint8_t* buf, int bufSize, bool amr)
{
    while (m->audiodec_thread_running) {
        if (m->a_chunk_pos < m->a_chunk_size) {
            uint32_t n = m->a_chunk_size - m->a_chunk_pos;
            if (n > uint32_t(bufSize))
                n = uint32_t(bufSize);
            memcpy(buf, m->a_chunk + m->a_chunk_pos, n);
            m->a_chunk_pos += n;
            if (m->a_chunk_pos == m->a_chunk_size)
                set_chunk(m, nullptr, 0);
            return int(n);
        }
        if (amr && !m->a_magic_sent) {
            m->a_magic_sent = 1;
            memcpy(buf, kAmrMagic, kAmrMagicSize);
            m->a_map.skip_header(kAmrMagicSize);
            return int(kAmrMagicSize);
        }
        if (m->audio_source.take == nullptr) {
            tarn_sleep_while(m->audiodec_thread_running, kTakeWaitMsec);
            continue;
        }
        live_object o{};
        if (m->audio_source.take(m->audio_source.ctx, &o, kTakeWaitMsec) != 1)
            continue;
        if (m->first_audio_packet)
            align_video_to_audio(m, o.time_stamp);
        if (amr)
            load_amr(m, o);
        else
            load_ulaw(m, o);
        live_object_free(&o);
    }
    return AVERROR_EOF;
}

struct audio_demuxer : live_demuxer {
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    ~audio_demuxer()
    {
        swr_free(&swr);
        avcodec_free_context(&codec);
    }
};

bool open_audio(tarn_decoder_manage* m, audio_demuxer& d, const char* format, AVCodecID codecId,
                int (*read)(void*, uint8_t*, int))
{
    switch (d.open(format, TARN_AUDIO_READ_BUFFER, m, read)) {
    case LIVE_DEMUXER_OK:
        break;
    case LIVE_DEMUXER_NO_FORMAT:
        LIVE_LOG(4, "%s Format not found");
        return false;
    case LIVE_DEMUXER_NO_READ_CONTEXT:
        LIVE_LOG(4, "%s ffio_init_context failed");
        return false;
    case LIVE_DEMUXER_OPEN_FAILED:
        LIVE_LOG(4, "%s av_open_input_stream failed");
        return false;
    }
    const AVCodec* codec = avcodec_find_decoder(codecId);
    d.codec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (d.codec == nullptr) {
        LIVE_LOG(4, "%s Could not open codec");
        return false;
    }
    d.codec->sample_rate = 8000;
    av_channel_layout_default(&d.codec->ch_layout, 1);
    if (codecId == AV_CODEC_ID_AMR_NB) {
        d.codec->frame_size = 160;
        d.codec->codec_type = AVMEDIA_TYPE_AUDIO;
    }
    if (avcodec_open2(d.codec, codec, nullptr) != 0) {
        LIVE_LOG(4, "%s Could not open codec");
        return false;
    }
    return true;
}

// Brings a decoded frame to 8000 Hz mono signed 16-bit.
bool resample(audio_demuxer& d, const AVFrame* frame, std::vector<uint8_t>& out)
{
    if (d.swr == nullptr) {
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        AVChannelLayout in = frame->ch_layout;
        if (swr_alloc_set_opts2(&d.swr, &mono, AV_SAMPLE_FMT_S16, 8000, &in, static_cast<AVSampleFormat>(frame->format),
                                frame->sample_rate, 0, nullptr) != 0) {
            LIVE_LOG(4, "%s can not create resampler.");
            return false;
        }
        av_opt_set_int(d.swr, "filter_size", 16, 0);
        av_opt_set_int(d.swr, "phase_shift", 10, 0);
        av_opt_set_int(d.swr, "linear_interp", 0, 0);
        av_opt_set_double(d.swr, "cutoff", 0.8, 0);
        if (swr_init(d.swr) < 0) {
            LIVE_LOG(4, "%s can not create resampler.");
            swr_free(&d.swr);
            return false;
        }
    }
    int capacity = swr_get_out_samples(d.swr, frame->nb_samples);
    if (capacity <= 0)
        return false;
    out.resize(size_t(capacity) * 2);
    uint8_t* outPlanes[1] = {out.data()};
    int n =
        swr_convert(d.swr, outPlanes, capacity, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (n < 0)
        return false;
    out.resize(size_t(n) * 2);
    return true;
}

void decode_audio_loop(tarn_decoder_manage* m, audio_demuxer& d, bool amr)
{
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> pcm;
    bool first = true;
    while (pkt && frame && m->audiodec_thread_running) {
        int rc = av_read_frame(d.fc, pkt);
        if (rc == AVERROR(EAGAIN)) {
            tarn_sleep_while(m->audiodec_thread_running, 10);
            continue;
        }
        if (rc < 0) {
            if (m->audiodec_thread_running)
                LIVE_LOG(4, "%s av_read_frame failed [%d]", rc);
            break;
        }
        uint32_t stamp = m->a_map.stamp_packet(uint32_t(pkt->size));
        if (first) {
            first = false;
            LIVE_LOG(2, "%s Get First Audio Frame Data. timestamp[%u]", stamp);
        }
        if (avcodec_send_packet(d.codec, pkt) != 0)
            LIVE_LOG(3, "%s %d len=%d Error while decoding audio", __LINE__, pkt->size);
        while (avcodec_receive_frame(d.codec, frame) == 0) {
            if (amr) {
                if (resample(d, frame, pcm) && pcm.size() == kAmrFrameBytes)
                    tarn_output_audio_frame(m, pcm.data(), uint32_t(pcm.size()), stamp);
                else
                    LIVE_LOG(3, "%s skip one frame size=%d", int(pcm.size()));
                stamp += kAmrFrameMsec;
            } else {
                uint32_t bytes = uint32_t(frame->nb_samples) * 2;
                tarn_output_audio_frame(m, frame->data[0], bytes, stamp);
                stamp += uint32_t(frame->nb_samples) / kUlawBytesPerMsec;
            }
            av_frame_unref(frame);
        }
        av_packet_unref(pkt);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
}

}  // namespace

void tarn_conceal_ulaw(const live_object& o, uint8_t* out)
{
    const uint32_t sym = o.symbol_size;
    const uint32_t total = uint32_t{o.k} * sym;
    uint32_t arrived = 0;
    for (uint32_t i = 0; i < o.k; ++i)
        arrived += o.received[i] ? 1 : 0;
    memset(out, TARN_ULAW_SILENCE, total);
    if (arrived == 0 || arrived < o.k / 2u)
        return;
    int gaps = 0;
    for (uint32_t i = 0; i < o.k; ++i) {
        uint8_t* slot = out + size_t(i) * sym;
        if (o.received[i]) {
            memcpy(slot, o.data + size_t(i) * sym, sym);
            gaps = 0;
        } else if (++gaps <= 2) {
            if (i > 0) {
                memcpy(slot, slot - sym, sym);
            } else {
                uint32_t next = 1;
                while (!o.received[next])
                    ++next;
                memcpy(slot, o.data + size_t(next) * sym, sym);
            }
        }
    }
}

void tarn_free_audio_item(void* item)
{
    auto* it = static_cast<tarn_audio_list_item*>(item);
    free(it->data);
    free(it);
}

void tarn_output_audio_frame(tarn_decoder_manage* m, const uint8_t* pcm, uint32_t size, uint32_t timeStamp)
{
    if (!m->first_decoded_audio) {
        m->first_decoded_audio = 1;
        LIVE_LOG(2, "%s Get First Decoded Audio Data");
        tarn_decoder_notify_started(m);
    }
    auto* item = static_cast<tarn_audio_list_item*>(malloc(sizeof(tarn_audio_list_item)));
    if (item == nullptr) {
        LIVE_LOG(4, "%s-%d alloc mem failed.", __LINE__);
        return;
    }
    *item = {timeStamp + TARN_AUDIO_PLAY_OFFSET, 0, size, static_cast<uint8_t*>(malloc(size ? size : 1))};
    if (item->data == nullptr) {
        LIVE_LOG(4, "%s-%d failed alloc memory", __LINE__);
        free(item);
        return;
    }
    memcpy(item->data, pcm, size);
    if (tarn_output_list_append(&m->audio_list, item, TARN_AUDIO_LIST_MAX) != 0) {
        LIVE_LOG(3, "%s-%d audio_list is full.", __LINE__);
        tarn_free_audio_item(item);
    }
}

int custom_read_a_data_ulaw(void* manage_p, uint8_t* buf, int bufSize)
{
    return manage_p ? read_audio(static_cast<tarn_decoder_manage*>(manage_p), buf, bufSize, false) : AVERROR_EOF;
}

int custom_read_a_data_amr(void* manage_p, uint8_t* buf, int bufSize)
{
    return manage_p ? read_audio(static_cast<tarn_decoder_manage*>(manage_p), buf, bufSize, true) : AVERROR_EOF;
}

void* thread_dec_audio(void* manage_p)
{
    auto* m = static_cast<tarn_decoder_manage*>(manage_p);
    m->first_decoded_audio = 0;
    bool amr = m->audio_codec == TARN_AUDIO_AMR;
    if (m->audio_codec != TARN_AUDIO_ULAW && !amr) {
        LIVE_LOG(4, "%s don't support audio format. [%d]", m->audio_codec);
    } else {
        audio_demuxer d;
        if (amr ? open_audio(m, d, "amr", AV_CODEC_ID_AMR_NB, custom_read_a_data_amr)
                : open_audio(m, d, "mulaw", AV_CODEC_ID_PCM_MULAW, custom_read_a_data_ulaw))
            decode_audio_loop(m, d, amr);
    }
    m->audiodec_thread_running = 0;
    return nullptr;
}
