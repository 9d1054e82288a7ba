/*
 * Builds the fixtures that the live decoding tests share. Clips are read from LIVE_MEDIA_DIR and
 * split into access units by a sizes file, and objects are laid out the way the receive side hands
 * them over. A mutex-guarded queue exposes static callbacks as a live_stream_source, and
 * decoder_env wires two such queues to camera "cam0". The lone decode helpers work on
 * decoder_env's manage record, so that environment must exist first. Tests collect what the
 * decoder hands over through the recorder callbacks and take_queued. A queue_source owns each
 * pushed object until take passes it on, and frees any that are left when it is destroyed.
 */
#include "live_media.h"
#include "tarn_thread_name.h"
#include "thread_names.h"

extern "C" {
#include <libavutil/md5.h>
}

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace live_test {

bytes read_media(const std::string& name)
{
    std::ifstream in(std::string(LIVE_MEDIA_DIR) + "/" + name, std::ios::binary);
    // Throws instead of returning empty bytes, so a missing fixture fails the test at once and is
    // not mistaken for an empty clip.
    if (!in)
        throw std::runtime_error("missing media fixture " + name);
    return bytes(std::istreambuf_iterator<char>(in), {});
}

h264_clip load_clip(int width, int height)
{
    std::string base = "clip_" + std::to_string(width) + "x" + std::to_string(height);
    h264_clip clip;
    clip.width = width;
    clip.height = height;
    bytes stream = read_media(base + ".h264");
    // The .au file holds whitespace-separated decimal unit sizes. Each size takes the next bytes
    // of the .h264 stream: sizes "30 12" give units [0,30) and [30,42).
    std::istringstream sizes(
        std::string(reinterpret_cast<const char*>(read_media(base + ".au").data()), read_media(base + ".au").size()));
    size_t at = 0;
    for (size_t size; sizes >> size; at += size)
        clip.units.emplace_back(stream.begin() + at, stream.begin() + at + size);
    bytes md5 = read_media(base + ".md5");
    std::istringstream lines(std::string(md5.begin(), md5.end()));
    // Takes one checksum per whitespace-separated token, in picture order, so md5[i] belongs to
    // units[i].
    for (std::string line; lines >> line;)
        clip.md5.push_back(line);
    return clip;
}

std::string md5_hex(const uint8_t* data, size_t size)
{
    uint8_t sum[16];
    // av_md5_sum takes an int length, hence the cast.
    av_md5_sum(sum, data, static_cast<int>(size));
    char text[33];
    for (int i = 0; i < 16; ++i)
        snprintf(text + 2 * i, 3, "%02x", sum[i]);
    return text;
}

std::string frame_md5(const tarn_video_frame& f)
{
    // Reads each plane as tightly packed, ignoring strides, to match the fixture checksums. For
    // odd sizes w/2 and h/2 round down, so 5x3 hashes 2x1 chroma bytes per plane.
    size_t luma = size_t(f.width) * f.height, chroma = size_t(f.width / 2) * (f.height / 2);
    bytes all(f.y, f.y + luma);
    all.insert(all.end(), f.u, f.u + chroma);
    all.insert(all.end(), f.v, f.v + chroma);
    return md5_hex(all.data(), all.size());
}

namespace {
void put_be32(bytes& b, uint32_t v)
{
    // Writes big-endian: 0x01020304 becomes 01 02 03 04.
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(uint8_t(v >> s));
}
}  // namespace

live_object fec_object(uint32_t stamp, const bytes& payload, uint16_t symbolSize, const std::vector<uint8_t>& received)
{
    live_object o{};
    o.time_stamp = o.line_stamp = stamp;  // a camera whose clock never stepped
    o.size = uint32_t(payload.size());
    o.symbol_size = symbolSize;
    // k rounds up. 2500 bytes in 1024-byte symbols gives k 3, and calloc zero-fills the 572
    // padding bytes of the last symbol.
    o.k = uint16_t((payload.size() + symbolSize - 1) / symbolSize);
    o.data = static_cast<uint8_t*>(calloc(size_t(o.k) * symbolSize, 1));
    memcpy(o.data, payload.data(), payload.size());
    o.received = static_cast<uint8_t*>(malloc(o.k));
    // An empty `received` marks every symbol as arrived and the object as complete. Otherwise it
    // needs at least k entries, and the object stays incomplete.
    for (uint16_t i = 0; i < o.k; ++i)
        o.received[i] = received.empty() ? 1 : received[i];
    o.complete = received.empty();
    return o;
}

bytes video_object_bytes(const std::vector<video_frame_in>& frames)
{
    // Puts the frame count first as two big-endian bytes, followed by each frame's 9-byte header
    // and its data.
    bytes b{uint8_t(frames.size() >> 8), uint8_t(frames.size())};
    for (const auto& f : frames) {
        b.push_back(f.pkt_type);
        put_be32(b, f.time_stamp);
        put_be32(b, uint32_t(f.data.size()));
        b.insert(b.end(), f.data.begin(), f.data.end());
    }
    return b;
}

live_object video_object(uint32_t groupStamp, const std::vector<video_frame_in>& frames, uint16_t symbolSize)
{
    return fec_object(groupStamp, video_object_bytes(frames), symbolSize);
}

live_object amr_object(uint32_t stamp, const uint8_t* frames, int count, uint16_t frameSize)
{
    live_object o{};
    o.time_stamp = o.line_stamp = stamp;
    // Adds a 4-byte header to the frames; the count is stored in a single byte at data[0].
    o.size = 4 + uint32_t(count) * frameSize;
    o.data = static_cast<uint8_t*>(malloc(o.size));
    o.data[0] = uint8_t(count);
    o.data[1] = 0;
    o.data[2] = uint8_t(frameSize >> 8);
    o.data[3] = uint8_t(frameSize);
    memcpy(o.data + 4, frames, size_t(count) * frameSize);
    o.complete = 1;
    return o;
}

queue_source::queue_source() = default;

queue_source::~queue_source()
{
    // Frees only the objects no take call handed out, since take pops an object before passing its
    // ownership on.
    for (auto& o : queue_)
        live_object_free(&o);
}

void queue_source::push(live_object object)
{
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(object);
    // Wakes a take call that is waiting on an empty queue.
    cond_.notify_all();
}

size_t queue_source::pending()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

// The fourth callback slot is left null; the other four route to this instance through the ctx
// pointer.
live_stream_source queue_source::source() { return {this, open, take, nullptr, clock_diff, close}; }

int32_t queue_source::open(void* ctx, uint32_t buffering, uint32_t beforeAllow, uint8_t keep, live_stream_losses*)
{
    auto* q = static_cast<queue_source*>(ctx);
    std::lock_guard<std::mutex> lock(q->mutex_);
    // Records the arguments of each open so tests can check what the decoder asked for.
    ++q->opens;
    q->last_buffering = buffering;
    q->last_before_allow = beforeAllow;
    q->last_keep_time_base = keep;
    return 0;
}

int32_t queue_source::take(void* ctx, live_object* out, uint32_t waitMsec)
{
    auto* q = static_cast<queue_source*>(ctx);
    std::unique_lock<std::mutex> lock(q->mutex_);
    // Waits up to waitMsec for an object and returns 0 on timeout. Otherwise the front object
    // moves to *out, and the caller now owns it.
    if (!q->cond_.wait_for(lock, std::chrono::milliseconds(waitMsec), [q] { return !q->queue_.empty(); }))
        return 0;
    *out = q->queue_.front();
    q->queue_.pop_front();
    return 1;
}

void queue_source::close(void* ctx)
{
    auto* q = static_cast<queue_source*>(ctx);
    std::lock_guard<std::mutex> lock(q->mutex_);
    ++q->closes;
}

int32_t find_camera_index(const char* cameraId)
{
    // Requires the "cam" prefix and at least one character after it.
    if (strncmp(cameraId, "cam", 3) != 0 || cameraId[3] == '\0')
        return -1;
    char* end = nullptr;
    long index = strtol(cameraId + 3, &end, 10);
    // The rest must parse up to the NUL and lie in 0..255: "cam12" gives 12, while "cam256" and
    // "cam1x" give -1.
    return *end == '\0' && index >= 0 && index < 256 ? int32_t(index) : -1;
}

decoder_env::decoder_env()
{
    // Starts from zeroed hooks, so hooks a previous test replaced are dropped and only the camera
    // lookup is set.
    tarn_decoder_hooks hooks{};
    hooks.find_camera_index = find_camera_index;
    tarn_decoder_set_hooks(hooks);
    tarn_initialize_decoder();
    live_stream_source v = video.source(), a = audio.source();
    tarn_decoder_set_sources("cam0", &v, &a);
    // Looked up after the sources are set, so tests reach camera "cam0" through this record.
    manage = tarn_decoder_find("cam0");
}

decoder_env::~decoder_env()
{
    // Finalizes first, then detaches the sources and resets the test clock and settings, so the
    // next test starts from the defaults.
    tarn_finalize_decoder();
    tarn_decoder_set_sources("cam0", nullptr, nullptr);
    tarn_decoder_clock.set_for_test(nullptr);
    tarn_decoder_settings_for_test() = tarn_decoder_settings{};
}

bool start_lone_video_decode(tarn_decoder_manage* m, pthread_t* thread)
{
    m->counts.reset();
    strcpy(m->camera_id, "cam0");
    tarn_output_list_init(&m->video_list);
    // Raises the flag before pthread_create, so the new thread sees it set from its first check.
    m->g_videodec_thread_running = 1;
    m->first_video_packet = 1;
    return pthread_create(thread, nullptr, thread_dec_video_openh264, m) == 0;
}

bool start_lone_audio_decode(tarn_decoder_manage* m, uint8_t codec, pthread_t* thread)
{
    strcpy(m->camera_id, "cam0");
    m->audio_codec = codec;
    m->first_audio_packet = 1;
    tarn_output_list_init(&m->audio_list);
    m->audiodec_thread_running = 1;
    return pthread_create(thread, nullptr, thread_dec_audio, m) == 0;
}

void stop_lone_audio_decode(tarn_decoder_manage* m, pthread_t thread)
{
    // Clears the flag and joins before freeing, so the thread is no longer using the chunk, map or
    // list when they are released.
    m->audiodec_thread_running = 0;
    pthread_join(thread, nullptr);
    free(m->a_chunk);
    m->a_chunk = nullptr;
    m->a_chunk_size = m->a_chunk_pos = 0;
    m->a_magic_sent = 0;
    m->a_map.clear();
    tarn_output_list_destroy(&m->audio_list, tarn_free_audio_item);
}

namespace {

// The calling thread's time ready to run but waiting for a processor since it began, in ns (0 where
// the kernel keeps no scheduler statistics).
uint64_t run_queued_ns()
{
    std::ifstream in("/proc/thread-self/schedstat");
    uint64_t running = 0, waiting = 0;
    in >> running >> waiting;
    return waiting;
}

}  // namespace

int32_t recorder::data(int32_t type, void* user, void* data, int32_t size, uint32_t stamp)
{
    auto* r = static_cast<recorder*>(user);
    std::lock_guard<std::mutex> lock(r->mutex);
    if (type == TARN_DATA_VIDEO) {
        auto* frame = static_cast<tarn_video_frame*>(data);
        int32_t skew = 0;
        uint32_t now = tarn_decoder_clock.now();
        // Without a manage record, due equals now, so the frame is recorded as 0 ms late.
        uint32_t due = r->manage ? r->manage->picture_due.load() : now;
        uint64_t clock = r->manage ? r->manage->audio_clock.load() : 0;
        // A zero high half means no audio clock yet. The low half is the audio stamp at the clock
        // time in the high half.
        bool synced = (clock >> 32) != 0;
        if (synced)
            skew = int32_t(stamp - uint32_t(clock) - (due - uint32_t(clock >> 32)));
        uint64_t queued = run_queued_ns();
        pid_t thread = gettid();
        // Measures from the previous picture only on the same thread; after a thread change it
        // counts the new thread's whole wait.
        uint64_t queuedSince = thread == r->video_thread ? queued - r->video_run_queued_ns : queued;
        r->video_thread = thread;
        r->video_run_queued_ns = queued;
        r->frames.push_back(
            {stamp, frame_md5(*frame), skew, synced, now, int32_t(now - due), int32_t(queuedSince / 1000000)});
        // The callback owns the frame, so it frees the frame once it is hashed.
        tarn_free_decoded_frame(frame);
    } else {
        auto* pcm = static_cast<uint8_t*>(data);
        r->audio.insert(r->audio.end(), pcm, pcm + size);
        r->audio_stamps.push_back(stamp);
        // The PCM buffer is the callback's to free once copied.
        free(pcm);
    }
    return 0;
}

int32_t recorder::info(int32_t event, void* user, int32_t* info)
{
    auto* r = static_cast<recorder*>(user);
    std::lock_guard<std::mutex> lock(r->mutex);
    // Stores -1 when the decoder passes no info pointer.
    r->events.emplace_back(event, info ? *info : -1);
    return 0;
}

size_t recorder::frame_count()
{
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
}

size_t recorder::event_count(int32_t event)
{
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (auto& e : events)
        n += e.first == event;
    return n;
}

void take_queued(tarn_output_list* list, const std::function<void(void*)>& each)
{
    // Holds the list mutex for the whole drain, so `each` must not lock this list again. Nodes are
    // deleted here, and their data is left to `each`.
    pthread_mutex_lock(&list->mutex);
    while (tarn_list_node* node = tarn_list_remove_head(&list->list)) {
        each(node->data);
        delete node;
    }
    pthread_mutex_unlock(&list->mutex);
}

// Counts only threads whose names carry the library's prefix.
int thread_count() { return static_cast<int>(suite::ThreadsNamed(TARN_THREAD_NAME_PREFIX)); }

}  // namespace live_test
