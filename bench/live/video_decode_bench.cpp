// Video decode speed on one core: objects in, I420 pictures out of the decode thread. The same run
// decodes the same clip with FFmpeg's own H.264 decoder on the same core; `ratio_to_ffmpeg` is the
// library's speed over FFmpeg's, a figure that means the same on a busy machine.
#include "live_media.h"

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

void decode_clip(benchmark::State& state, int width, int height)
{
    pin_to_one_core();
    h264_clip clip = load_clip(width, height);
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
    size_t frames = 0, pushed = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        for (const bytes& unit : clip.units) {
            env.video.push(video_object(stamp, {{stamp, unit}}));
            stamp += 66;
        }
        pushed += clip.units.size();
        // The demultiplexer gives a frame out when the next one begins: one stays in flight.
        while (frames + 1 < pushed)
            frames += free_when_queued(&m->video_list);
    }
    const double fps = double(frames) / std::chrono::duration<double>(Clock::now() - start).count();
    m->g_videodec_thread_running = 0;
    pthread_join(thread, nullptr);
    live_object_free(&m->v_object);
    tarn_output_list_destroy(&m->video_list, tarn_free_video_item);
    const double ffmpeg = ffmpeg_fps(clip, size_t(state.iterations()));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(clip.units.size()));
    state.counters["fps"] = fps;
    state.counters["realtime"] = fps / 15.0;  // the clips run at 15 pictures a second
    state.counters["ffmpeg_fps"] = ffmpeg;
    state.counters["ratio_to_ffmpeg"] = ffmpeg > 0 ? fps / ffmpeg : 0;
}

void BM_VideoDecode640x360(benchmark::State& state) { decode_clip(state, 640, 360); }

void BM_VideoDecode1280x720(benchmark::State& state) { decode_clip(state, 1280, 720); }

}  // namespace

BENCHMARK(BM_VideoDecode640x360)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VideoDecode1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
