#include "tarn_video_decode.h"

#include "live_demuxer.h"
#include "live_log.h"
#include "tarn_picture_pool.h"
#include "qlx_api.h"

#include <wels/codec_api.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kReadBufferSize = 4096;
constexpr uint32_t kFrameHeaderSize = 9;
constexpr uint32_t kMinRemain = 11;
constexpr uint32_t kTakeWaitMsec = 10;

uint32_t be32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool has_start_code(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1; }

// A joined object whose size fits its k symbols; anything else is dropped whole.
bool object_fits(const live_object& o)
{
    uint32_t total = uint32_t{o.k} * o.symbol_size;
    return o.data != nullptr && o.k > 0 && o.size <= total && o.size > total - o.symbol_size;
}

void drop_object(tarn_decoder_manage* m)
{
    live_object_free(&m->v_object);
    m->v_pos = 0;
    m->v_frame_left = 0;
}

// An object or frame that is not what the stream carries: dropped whole.
void drop_damaged(tarn_decoder_manage* m)
{
    ++m->counts.pictures_damaged;
    m->v_marks |= TARN_FRAME_AFTER_LOSS;
    drop_object(m);
}

// Hands bytes of the loaded object's current frame to buf; 0 when the object or a frame was dropped.
int deliver_video(tarn_decoder_manage* m, uint8_t* buf, int bufSize)
{
    live_object& o = m->v_object;
    if (o.size < kMinRemain + 1) {
        LIVE_LOG(3, "%s all_data_size not enough size[%u]", o.size);
        drop_damaged(m);
        return 0;
    }
    if (m->v_pos == 0) {
        m->v_data_num = static_cast<uint16_t>((o.data[0] << 8) | o.data[1]);
        m->v_pos = 2;
    }
    if (m->v_frame_left == 0) {
        uint32_t left = o.size - m->v_pos;
        if (left < kMinRemain) {
            LIVE_LOG(3, "%s remain data size wrong pos[%u] header_size[%u] all_data_size[%u]", m->v_pos, kMinRemain,
                     o.size);
            drop_damaged(m);
            return 0;
        }
        const uint8_t* h = o.data + m->v_pos;
        uint8_t type = h[0];
        uint32_t stamp = be32(h + 1);
        uint32_t size = be32(h + 5);
        uint32_t at = m->v_pos;
        if (size > o.size || size > left - kFrameHeaderSize) {
            LIVE_LOG(3,
                     "%s detected invalid frame. data_num[%d] pkt_type[0x%x] time_stamp[%u] frame_size[%u] "
                     "all_data_size[%u] tmp_pos[%u]",
                     m->v_data_num, type, stamp, size, o.size, at);
            drop_damaged(m);
            return 0;
        }
        // A camera's clock passes 0 like any other time: only an empty frame is damaged.
        if (size == 0) {
            LIVE_LOG(3,
                     "%s detected invalid frame. frame_size or timestamp is 0 . data_num[%d] pkt_type[0x%x] "
                     "time_stamp[%u] frame_size[%u] all_data_size[%u] tmp_pos[%u]",
                     m->v_data_num, type, stamp, size, o.size, at);
            drop_damaged(m);
            return 0;
        }
        m->v_pos += kFrameHeaderSize;
        if (size < 4 || !has_start_code(o.data + m->v_pos)) {
            LIVE_LOG(3,
                     "%s detected invalid frame(Header). data_num[%d] pkt_type[0x%x] time_stamp[%u] "
                     "frame_size[%u] all_data_size[%u] tmp_pos[%u]",
                     m->v_data_num, type, stamp, size, o.size, at);
            ++m->counts.pictures_damaged;
            m->v_marks |= TARN_FRAME_AFTER_LOSS;
            m->v_pos += size;
            if (m->v_pos >= o.size)
                drop_object(m);
            return 0;
        }
        m->frame_time_stamp = stamp;
        m->v_frame_size = m->v_frame_left = size;
        m->v_map.add_chunk(size, stamp, 0, 1, m->v_marks, o.line_stamp + (stamp - o.time_stamp));
        m->v_marks = 0;
    }
    uint32_t n = m->v_frame_left < static_cast<uint32_t>(bufSize) ? m->v_frame_left : static_cast<uint32_t>(bufSize);
    memcpy(buf, o.data + m->v_pos, n);
    m->v_pos += n;
    m->v_frame_left -= n;
    if (m->v_pos >= o.size)
        drop_object(m);
    return static_cast<int>(n);
}

// The first due object of either stream fixes the time base of both; the audio clock takes a new base.
void align_audio_to_video(tarn_decoder_manage* m, uint32_t stamp)
{
    m->first_video_packet = 0;
    LIVE_LOG(2, "%s [VIDEO] avt_get_packet_list success. timestamp[%u] current[%u]", stamp, tarn_decoder_clock.now());
    if (m->timebase_aligned.exchange(1) != 0)
        return;
    LIVE_LOG(2, "%s [AUDIO] RESET AUDIO TIME");
    if (m->audio_source.adopt_time_base)
        m->audio_source.adopt_time_base(m->audio_source.ctx, m->video_source.ctx);
    LIVE_LOG(2, "%s [AUDIO] RESET AUDIO TIME OK");
    m->base_time_stamp = 0;
}

// What the stream lost before this object, for the frame-number check of its first frame (which measures
// the gap on the packet manager's line, unbroken by steps of the camera's clock). The source's counts of
// refused blocks and unusable groups grow on other threads; a change since the last object taken is a
// loss before this one (or soon before it).
void mark_object(tarn_decoder_manage* m, const live_object& o)
{
    const uint32_t losses = m->counts.video_losses.total();
    if (o.blocks_lost_before != 0 || losses != m->v_losses_seen)
        m->v_marks |= TARN_FRAME_AFTER_LOSS;
    m->v_losses_seen = losses;
    if (o.new_time_line) {
        // The camera's clock stepped. The packet managers' lines went on through the step, each stream's
        // as its own send order showed it; the output clocks of pictures and sound, which follow the
        // camera's stamps, take new bases.
        LIVE_LOG(3, "%s [VIDEO] new time line. timestamp[%u]", o.time_stamp);
        m->video_base_time_stamp = 0;
        m->base_time_stamp = 0;
    }
}

struct openh264_decoder {
    ISVCDecoder* dec = nullptr;
    bool initialized = false;
    ~openh264_decoder()
    {
        if (dec && initialized)
            dec->Uninitialize();
        if (dec)
            WelsDestroyDecoder(dec);
    }
};

bool open_decoder(openh264_decoder& d)
{
    if (WelsCreateDecoder(&d.dec) != 0 || d.dec == nullptr) {
        d.dec = nullptr;
        LIVE_LOG(4, "%s can not create decoder.");
        return false;
    }
    SDecodingParam param{};
    param.uiCpuLoad = 0;
    param.uiTargetDqLayer = 0;
    param.eEcActiveIdc = ERROR_CON_FRAME_COPY;
    param.bParseOnly = false;
    param.sVideoProperty.size = sizeof param.sVideoProperty;
    param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_DEFAULT;
    if (d.dec->Initialize(&param) != 0) {
        LIVE_LOG(4, "%s decoder initialize failed.");
        return false;
    }
    d.initialized = true;
    return true;
}

bool open_demuxer(tarn_decoder_manage* m, live_demuxer& d)
{
    switch (d.open("h264", kReadBufferSize, m, custom_read_v_data)) {
    case LIVE_DEMUXER_OK:
        return true;
    case LIVE_DEMUXER_NO_FORMAT:
        LIVE_LOG(4, "%s Format not found");
        return false;
    case LIVE_DEMUXER_NO_READ_CONTEXT:
        LIVE_LOG(4, "%s init_put_byte failed");
        return false;
    case LIVE_DEMUXER_OPEN_FAILED:
        break;
    }
    LIVE_LOG(4, "%s av_open_input_stream failed");
    return false;
}

// Decodes until told to end; false when the demultiplexer failed.
bool decode_loop(tarn_decoder_manage* m, ISVCDecoder* dec, AVFormatContext* fc)
{
    AVPacket* pkt = av_packet_alloc();
    if (pkt == nullptr)
        return false;
    tarn_frame_num_check check;
    bool first = true;
    bool ok = true;
    LIVE_LOG(2, "%s Start video decode.");
    while (m->g_videodec_thread_running) {
        int rc = av_read_frame(fc, pkt);
        if (rc == AVERROR(EAGAIN)) {
            tarn_sleep_while(m->g_videodec_thread_running, 10);
            continue;
        }
        if (rc < 0) {
            ok = !m->g_videodec_thread_running;
            if (!ok)
                LIVE_LOG(4, "%s av_read_frame failed [%d]", rc);
            break;
        }
        uint8_t marks = 0;
        uint32_t lineStamp = 0;
        uint32_t stamp = m->v_map.stamp_packet(static_cast<uint32_t>(pkt->size), &marks, &lineStamp);
        if (check.accept(tarn_get_h264_frame_num(pkt->data, pkt->size), lineStamp, marks)) {
            uint8_t* planes[3] = {};
            SBufferInfo info{};
            info.uiInBsTimeStamp = stamp;
            dec->DecodeFrameNoDelay(pkt->data, pkt->size, planes, &info);
            if (info.iBufferStatus != 1) {
                ++m->counts.pictures_undecoded;
            } else {
                if (first) {
                    first = false;
                    LIVE_LOG(2, "%s Get First Decoded Video Frame Data.");
                    tarn_decoder_notify_started(m);
                    m->reset_decoder_flag = 0;
                }
                const SSysMEMBuffer& sys = info.UsrData.sSystemBuffer;
                tarn_output_one_frame_openh264(planes, sys.iWidth, sys.iHeight, sys.iStride[0], sys.iStride[1],
                                               static_cast<uint32_t>(info.uiOutYuvTimeStamp), m);
            }
        } else {
            ++m->counts.pictures_skipped;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return ok;
}

}  // namespace

int32_t tarn_read_golomb_ue(const uint8_t* data, int32_t lenBytes, int32_t* bitPos, uint32_t* value)
{
    int64_t bits = int64_t{lenBytes} * 8;
    auto bit = [&](int64_t at) { return (data[at >> 3] >> (7 - (at & 7))) & 1; };
    int64_t pos = *bitPos;
    int zeros = 0;
    while (true) {
        if (pos >= bits)
            return -1;
        if (bit(pos++))
            break;
        if (++zeros > 24)
            return -1;
    }
    if (pos + zeros > bits)
        return -1;
    uint32_t m = 0;
    for (int i = 0; i < zeros; ++i)
        m = (m << 1) | static_cast<uint32_t>(bit(pos++));
    *value = (1u << zeros) - 1 + m;
    *bitPos = static_cast<int32_t>(pos);
    return 0;
}

int32_t tarn_get_h264_frame_num(const uint8_t* data, int32_t len)
{
    for (int32_t i = 0; i + 6 <= len; ++i) {
        if (!has_start_code(data + i))
            continue;
        int type = data[i + 4] & 0x1F;
        if (type == 0)
            return -1;
        if (type != 1 && type != 2 && type != 5 && type != 19) {
            i += 3;
            continue;
        }
        const uint8_t* slice = data + i + 5;
        int32_t sliceLen = len - (i + 5);
        int32_t pos = 0;
        uint32_t ignored = 0;
        for (int field = 0; field < 3; ++field)
            if (tarn_read_golomb_ue(slice, sliceLen, &pos, &ignored) != 0)
                return -1;
        if (pos + 4 > sliceLen * 8)
            return -1;
        int32_t n = 0;
        for (int b = 0; b < 4; ++b, ++pos)
            n = (n << 1) | ((slice[pos >> 3] >> (7 - (pos & 7))) & 1);
        return n;
    }
    return -1;
}

int custom_read_v_data(void* manage_p, uint8_t* buf, int bufSize)
{
    auto* m = static_cast<tarn_decoder_manage*>(manage_p);
    if (m == nullptr) {
        LIVE_LOG(4, "%s manage_p is null");
        return AVERROR_EOF;
    }
    while (m->g_videodec_thread_running) {
        if (m->v_object.data != nullptr) {
            int n = deliver_video(m, buf, bufSize);
            if (n > 0)
                return n;
            continue;
        }
        live_object o{};
        if (m->video_source.take == nullptr) {
            tarn_sleep_while(m->g_videodec_thread_running, kTakeWaitMsec);
            continue;
        }
        if (m->video_source.take(m->video_source.ctx, &o, kTakeWaitMsec) != 1)
            continue;
        ++m->counts.pictures_taken;
        m->counts.last_taken_stamp = o.time_stamp;
        if (m->first_video_packet)
            align_audio_to_video(m, o.time_stamp);
        mark_object(m, o);
        if (!o.complete || !object_fits(o)) {
            LIVE_LOG(3, "%s [VIDEO] fec decode failed! size[%u] k[%u] symbol_size[%u]", o.size, o.k, o.symbol_size);
            ++(o.complete ? m->counts.pictures_damaged : m->counts.pictures_unrepaired);
            m->v_marks |= TARN_FRAME_AFTER_LOSS;
            live_object_free(&o);
            continue;
        }
        m->v_object = o;
        m->v_pos = 0;
        m->v_frame_left = 0;
    }
    return AVERROR_EOF;
}

void tarn_free_decoded_frame(tarn_video_frame* frame)
{
    if (frame == nullptr || tarn_picture_give_back(frame))
        return;
    free(frame->y);
    free(frame->u);
    free(frame->v);
    free(frame);
}

void tarn_free_video_item(void* item)
{
    auto* it = static_cast<tarn_video_list_item*>(item);
    tarn_free_decoded_frame(it->frame);
    free(it);
}

void tarn_output_one_frame_openh264(uint8_t* const planes[3], int32_t width, int32_t height, int32_t strideY,
                                    int32_t strideUV, uint32_t timeStamp, tarn_decoder_manage* m)
{
    if (width <= 0 || height <= 0) {
        ++m->counts.pictures_undecoded;
        return;
    }
    // The pictures of a size come from one pool; a new size starts a new one.
    tarn_picture_pool*& pool = m->pictures;
    if (pool != nullptr && (tarn_picture_pool_width(pool) != width || tarn_picture_pool_height(pool) != height)) {
        tarn_picture_pool_close(pool);
        pool = nullptr;
    }
    if (pool == nullptr && (pool = tarn_picture_pool_open(width, height)) == nullptr) {
        LIVE_LOG(4, "%s [YUV]can not allocate memory1.");
        ++m->counts.pictures_undecoded;
        return;
    }
    tarn_video_frame* frame = tarn_picture_take(pool);
    if (frame == nullptr) {
        LIVE_LOG(4, "%s [YUV]can not allocate memory.");
        ++m->counts.pictures_undecoded;
        return;
    }
    const int32_t cw = frame->strideU, ch = QLX_ChromaExtent(height);
    for (int32_t r = 0; r < height; ++r)
        memcpy(frame->y + size_t(r) * width, planes[0] + size_t(r) * strideY, width);
    for (int32_t r = 0; r < ch; ++r) {
        memcpy(frame->u + size_t(r) * cw, planes[1] + size_t(r) * strideUV, cw);
        memcpy(frame->v + size_t(r) * cw, planes[2] + size_t(r) * strideUV, cw);
    }

    auto* item = static_cast<tarn_video_list_item*>(malloc(sizeof(tarn_video_list_item)));
    if (item == nullptr) {
        LIVE_LOG(4, "%s-%d alloc mem failed.", __LINE__);
        ++m->counts.pictures_undecoded;
        tarn_free_decoded_frame(frame);
        return;
    }
    *item = {timeStamp, 1, uint32_t(cw) * ch * 2 + uint32_t(width) * height, frame};
    if (tarn_output_list_append(&m->video_list, item, TARN_VIDEO_LIST_MAX) != 0) {
        LIVE_LOG(3, "%s-%d video_list is full.", __LINE__);
        ++m->counts.pictures_list_full;
        tarn_free_video_item(item);
    }
}

void* thread_dec_video_openh264(void* manage_p)
{
    auto* m = static_cast<tarn_decoder_manage*>(manage_p);
    {
        openh264_decoder decoder;
        live_demuxer demuxer;
        if (open_decoder(decoder) && open_demuxer(m, demuxer) && decode_loop(m, decoder.dec, demuxer.fc))
            LIVE_LOG(2, "%s finish flag is on");
    }
    tarn_picture_pool_close(m->pictures);
    m->pictures = nullptr;
    LIVE_LOG(2, "%s TARN_LIVE_EVENT_STOPED info_cb[%p] reset_decoder_flag[%d]", reinterpret_cast<void*>(m->info_cb),
             int(m->reset_decoder_flag));
    if (!m->reset_decoder_flag)
        tarn_decoder_notify(m, TARN_LIVE_EVENT_STOPED, nullptr);
    m->g_videodec_thread_running = 0;
    return nullptr;
}
