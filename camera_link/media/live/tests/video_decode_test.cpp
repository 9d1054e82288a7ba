// The video decode path through FFmpeg's demultiplexer and OpenH264, on the committed clips.
#include "live_media.h"
#include "qlx_api.h"
#include "tarn_video_decode.h"
#include "child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <pthread.h>

using namespace live_test;

namespace {

constexpr uint32_t kFirstStamp = 100000;

uint32_t stamp_of(size_t i)
{
    return kFirstStamp + uint32_t(i * 200 / 3);  // 15 frames a second
}

// Runs the video decode thread of camera "cam0" alone and collects what it queues.
class VideoDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        m = env.manage;
        ASSERT_TRUE(start_lone_video_decode(m, &thread));
        running = true;
    }
    void TearDown() override
    {
        end_stream();
        live_object_free(&m->v_object);
        m->v_map.clear();
        tarn_output_list_destroy(&m->video_list, tarn_free_video_item);
    }
    using pictures = std::vector<std::pair<uint32_t, std::string>>;
    // Adds the queued pictures to `out` (timestamp, MD5) until it holds `count`; the bound is a safety net.
    void take_pictures(pictures& out, size_t count)
    {
        suite::WaitFor(
            [&] {
                take_queued(&m->video_list, [&](void* data) {
                    auto* item = static_cast<tarn_video_list_item*>(data);
                    out.emplace_back(item->time_stamp, frame_md5(*item->frame));
                    tarn_free_video_item(item);
                });
                return out.size() >= count;
            },
            std::chrono::seconds(60));
    }
    pictures collect(size_t count)
    {
        pictures out;
        take_pictures(out, count);
        return out;
    }
    void push_unit(const bytes& unit, uint32_t stamp) { env.video.push(video_object(stamp, {{stamp, unit}})); }
    // Ends the decode thread (once).
    void end_stream()
    {
        if (!running)
            return;
        m->g_videodec_thread_running = 0;
        pthread_join(thread, nullptr);
        running = false;
    }

    decoder_env env;
    tarn_decoder_manage* m = nullptr;
    pthread_t thread{};
    bool running = false;
};

class VideoClip : public VideoDecode, public ::testing::WithParamInterface<std::pair<int, int>> {};

}  // namespace

TEST_P(VideoClip, EveryPictureIsBitExactWithFfmpegAndCarriesItsOwnTimestamp)
{
    h264_clip clip = load_clip(GetParam().first, GetParam().second);
    ASSERT_EQ(clip.units.size(), clip.md5.size());
    // The demultiplexer gives a frame out when the next one begins: the clip's first picture follows it.
    pictures pictures;
    for (size_t i = 0; i <= clip.units.size(); ++i) {
        // Keeps the pictures not yet taken under the list's 30, however far the decoder runs ahead.
        if (i >= 29)
            take_pictures(pictures, i - 28);
        push_unit(clip.units[i % clip.units.size()], stamp_of(i));
    }
    take_pictures(pictures, clip.units.size());
    ASSERT_GE(pictures.size(), clip.units.size());
    for (size_t i = 0; i < clip.units.size(); ++i) {
        EXPECT_EQ(clip.md5[i], pictures[i].second) << "picture " << i;
        EXPECT_EQ(stamp_of(i), pictures[i].first) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoClip, ::testing::Values(std::pair{176, 144}, std::pair{640, 360}));

TEST_F(VideoDecode, ObjectsOfSeveralFramesAndFramesSplitOverReadsAreDeliveredWhole)
{
    h264_clip clip = load_clip(640, 360);
    // Three frames to an object; the first is an IDR frame larger than the 4096-byte read buffer.
    ASSERT_GT(clip.units[0].size(), 4096u);
    for (size_t i = 0; i < 15; i += 3) {
        std::vector<video_frame_in> frames;
        for (size_t j = i; j < i + 3; ++j)
            frames.push_back({stamp_of(j), clip.units[j]});
        env.video.push(video_object(stamp_of(i), frames, 1344));
    }
    push_unit(clip.units[15], stamp_of(15));
    auto pictures = collect(15);
    ASSERT_EQ(15u, pictures.size());
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(clip.md5[i], pictures[i].second) << "picture " << i;
}

TEST_F(VideoDecode, DamagedObjectsAreDroppedAndTheStreamGoesOn)
{
    h264_clip clip = load_clip(176, 144);
    bytes noStartCode = {0x00, 0x00, 0x01, 0x09, 0xF0};
    push_unit(clip.units[0], stamp_of(0));
    // A frame without its 4-byte start code is skipped alone; the next frame of its object still counts.
    env.video.push(video_object(stamp_of(1), {{stamp_of(1), noStartCode}, {stamp_of(1), clip.units[1]}}));
    // A frame header announcing more bytes than the object holds drops the object whole.
    live_object tooLong = video_object(stamp_of(2), {{stamp_of(2), clip.units[2]}});
    tooLong.data[2 + 5] = 0x7F;
    env.video.push(tooLong);
    // An empty frame drops the object; so does an object whose repair failed.
    env.video.push(video_object(stamp_of(2), {{stamp_of(2), {}}, {stamp_of(2), clip.units[2]}}));
    live_object unrepaired = video_object(stamp_of(2), {{stamp_of(2), clip.units[2]}});
    unrepaired.complete = 0;
    env.video.push(unrepaired);
    // Frame 2 never came: frame 3 breaks the numbering, so decoding waits for the next IDR frame (15).
    for (size_t i = 3; i <= 16; ++i)
        push_unit(clip.units[i], stamp_of(i));
    auto pictures = collect(3);
    ASSERT_EQ(3u, pictures.size());
    EXPECT_EQ(clip.md5[0], pictures[0].second);
    EXPECT_EQ(clip.md5[1], pictures[1].second);
    EXPECT_EQ(clip.md5[15], pictures[2].second);
    EXPECT_EQ(stamp_of(15), pictures[2].first);
}

// Frames 12 to 26 lost, the IDR frame 15 among them: frame 27 carries number 12, the number that follows
// frame 11's, yet it refers to frame 26, which the decoder never had. Decoding waits for the next IDR
// frame however the frames were lost (the parameter): as objects their repair failed on, as groups the
// source could make no object of, as groups the packet manager refused (late blocks), as blocks that never
// came (the source sees the sequence numbers they took), or as frames skipped alone for a missing start
// code.
enum class LostAs { UnrepairedObjects, UnusableGroups, RefusedGroups, SilentlyLostGroups, FramesWithoutStartCode };

class VideoLoss : public VideoDecode, public ::testing::WithParamInterface<LostAs> {};

TEST_P(VideoLoss, AFrameAfterLostOnesWaitsForTheNextIdrFrameEvenWhenItsNumberFits)
{
    h264_clip clip = load_clip(640, 360);
    ASSERT_EQ(30u, clip.units.size());
    for (size_t i = 0; i < 12; ++i)
        push_unit(clip.units[i], stamp_of(i));
    // The source counts a group it could not use, and the packet manager the late blocks, before the next
    // object is handed on.
    if (GetParam() == LostAs::UnusableGroups || GetParam() == LostAs::RefusedGroups) {
        ASSERT_TRUE(suite::WaitFor([&] { return m->counts.pictures_taken == 12; }, std::chrono::seconds(60)));
    }
    for (size_t i = 12; i < 27; ++i) {
        const bytes& unit = clip.units[i];
        switch (GetParam()) {
        case LostAs::UnrepairedObjects: {
            live_object lost = video_object(stamp_of(i), {{stamp_of(i), unit}});
            lost.complete = 0;
            env.video.push(lost);
            break;
        }
        case LostAs::UnusableGroups:
            ++m->counts.video_losses.unusable_groups;
            break;
        case LostAs::RefusedGroups:
            ++m->counts.video_losses.late_blocks;
            break;
        case LostAs::SilentlyLostGroups:
            break;
        case LostAs::FramesWithoutStartCode:
            env.video.push(video_object(stamp_of(i), {{stamp_of(i), bytes(unit.begin() + 1, unit.end())}}));
            break;
        }
    }
    for (size_t i = 27; i <= 31; ++i) {
        live_object o = video_object(stamp_of(i), {{stamp_of(i), clip.units[i % 30]}});
        o.blocks_lost_before = GetParam() == LostAs::SilentlyLostGroups && i == 27 ? 15 : 0;
        env.video.push(o);
    }
    auto pictures = collect(13);
    ASSERT_EQ(13u, pictures.size());
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(clip.md5[i], pictures[i].second) << "picture " << i;
    EXPECT_EQ(clip.md5[0], pictures[12].second);
    EXPECT_EQ(stamp_of(30), pictures[12].first);
}

std::string lost_as_name(const ::testing::TestParamInfo<LostAs>& info)
{
    const char* names[] = {"UnrepairedObjects", "UnusableGroups", "RefusedGroups", "SilentlyLostGroups",
                           "FramesWithoutStartCode"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Losses, VideoLoss,
                         ::testing::Values(LostAs::UnrepairedObjects, LostAs::UnusableGroups, LostAs::RefusedGroups,
                                           LostAs::SilentlyLostGroups, LostAs::FramesWithoutStartCode),
                         lost_as_name);

// Objects that belong to no picture, each stamped 20 ms after a frame, as a camera may send them: one FEC
// block claiming k 32767 whose repair fails, or one complete but of a size its k symbols cannot hold. They
// are dropped; no frame is lost, so every frame is decoded.
TEST_F(VideoDecode, StrayObjectsAmongTheFramesLeaveEveryFrameBitExact)
{
    h264_clip clip = load_clip(640, 360);
    ASSERT_EQ(30u, clip.units.size());
    auto stray = [](uint32_t stamp, uint8_t repaired) {
        constexpr uint16_t k = 32767, symbol = 4;
        live_object o{};
        o.time_stamp = o.line_stamp = stamp;
        o.data = static_cast<uint8_t*>(calloc(size_t{k} * symbol, 1));
        o.size = o.symbol_size = symbol;
        o.k = k;
        o.received = static_cast<uint8_t*>(calloc(k, 1));
        o.complete = repaired;
        o.received[0] = 1;
        return o;
    };
    const std::vector<size_t> strayAfter = {1, 4, 8, 11, 16, 20, 23, 27};
    pictures pictures;
    for (size_t i = 0; i <= 30; ++i) {
        push_unit(clip.units[i % 30], stamp_of(i));
        for (size_t at = 0; at < strayAfter.size(); ++at)
            if (strayAfter[at] == i)
                env.video.push(stray(stamp_of(i) + 20, at % 2));
        if (i == 15)
            take_pictures(pictures, 0);  // keeps the list under its 30 pictures
    }
    take_pictures(pictures, 30);
    EXPECT_EQ(0u, m->counts.pictures_skipped);
    EXPECT_EQ(4u, m->counts.pictures_unrepaired);
    EXPECT_EQ(4u, m->counts.pictures_damaged);
    ASSERT_EQ(30u, pictures.size());
    for (size_t i = 0; i < 30; ++i) {
        EXPECT_EQ(clip.md5[i], pictures[i].second) << "picture " << i;
        EXPECT_EQ(stamp_of(i), pictures[i].first) << "picture " << i;
    }
}

// Pictures are reused once freed: the ones the receiver still holds must keep their bytes while the
// decoder makes the next ones, and may be freed after the stream has ended.
TEST_F(VideoDecode, HeldPicturesStayIntactAndAreFreedAfterTheStreamEnds)
{
    h264_clip clip = load_clip(176, 144);
    ASSERT_GE(clip.units.size(), 20u);
    // Five pictures made and freed at once leave pictures to reuse; the next fourteen are held.
    for (size_t i = 0; i < 6; ++i)
        push_unit(clip.units[i], stamp_of(i));
    ASSERT_EQ(5u, collect(5).size());
    for (size_t i = 6; i < 20; ++i)
        push_unit(clip.units[i], stamp_of(i));
    std::vector<tarn_video_list_item*> held;
    ASSERT_TRUE(suite::WaitFor(
        [&] {
            take_queued(&m->video_list, [&](void* data) { held.push_back(static_cast<tarn_video_list_item*>(data)); });
            return held.size() >= 14;
        },
        std::chrono::seconds(60)));
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_EQ(clip.md5[5 + i], frame_md5(*held[i]->frame)) << "picture " << 5 + i;
    end_stream();
    EXPECT_EQ(nullptr, m->pictures);
    for (auto* item : held)
        tarn_free_video_item(item);
}

namespace {

// What the decoder queued first, taken off the list: the item is freed, the picture is the caller's.
tarn_video_frame* take_picture(tarn_output_list* list)
{
    tarn_list_node* head = tarn_list_remove_head(&list->list);
    if (head == nullptr)
        return nullptr;
    auto* item = static_cast<tarn_video_list_item*>(head->data);
    tarn_video_frame* frame = item->frame;
    free(item);
    delete head;
    return frame;
}

bool filled(const tarn_video_frame& f, uint8_t y, uint8_t u, uint8_t v)
{
    const size_t luma = size_t(f.width) * f.height, chroma = size_t(f.strideU) * QLX_ChromaExtent(f.height);
    return std::all_of(f.y, f.y + luma, [&](uint8_t b) { return b == y; }) &&
           std::all_of(f.u, f.u + chroma, [&](uint8_t b) { return b == u; }) &&
           std::all_of(f.v, f.v + chroma, [&](uint8_t b) { return b == v; });
}

}  // namespace

// A freed picture is made again for the next one of its size; after a change of size the pictures of the
// old size are freed when they come back, and the new size's are reused in turn.
TEST(VideoOutput, PicturesAreReusedWithinTheirSizeAndFreedAfterAChangeOfSize)
{
    decoder_env env;
    tarn_decoder_manage* m = env.manage;
    tarn_output_list_init(&m->video_list);
    std::vector<uint8_t> small(16 * 16, 1), wide(32 * 8, 4), chroma(16 * 8, 0);
    std::fill(chroma.begin(), chroma.begin() + 64, 2);
    uint8_t* smallPlanes[3] = {small.data(), chroma.data(), chroma.data()};
    std::vector<uint8_t> wideU(16 * 4, 5), wideV(16 * 4, 6);
    uint8_t* widePlanes[3] = {wide.data(), wideU.data(), wideV.data()};

    tarn_output_one_frame_openh264(smallPlanes, 16, 16, 16, 8, 1, m);
    tarn_video_frame* first = take_picture(&m->video_list);
    ASSERT_NE(nullptr, first);
    tarn_free_decoded_frame(first);
    tarn_output_one_frame_openh264(smallPlanes, 16, 16, 16, 8, 2, m);
    tarn_video_frame* again = take_picture(&m->video_list);
    EXPECT_EQ(first, again);
    EXPECT_TRUE(filled(*again, 1, 2, 2));

    tarn_output_one_frame_openh264(widePlanes, 32, 8, 32, 16, 3, m);
    tarn_video_frame* wide1 = take_picture(&m->video_list);
    ASSERT_NE(nullptr, wide1);
    EXPECT_EQ(32, wide1->width);
    EXPECT_EQ(16, wide1->strideU);
    EXPECT_TRUE(filled(*wide1, 4, 5, 6));
    tarn_free_decoded_frame(again);  // of the old size: freed, never handed out at the new one
    tarn_output_one_frame_openh264(widePlanes, 32, 8, 32, 16, 4, m);
    tarn_video_frame* wide2 = take_picture(&m->video_list);
    ASSERT_NE(nullptr, wide2);
    EXPECT_NE(wide1, wide2);
    EXPECT_EQ(32, wide2->width);
    EXPECT_TRUE(filled(*wide2, 4, 5, 6));
    tarn_free_decoded_frame(wide1);
    tarn_output_one_frame_openh264(widePlanes, 32, 8, 32, 16, 5, m);
    tarn_video_frame* wide3 = take_picture(&m->video_list);
    EXPECT_EQ(wide1, wide3);
    tarn_free_decoded_frame(wide2);
    tarn_free_decoded_frame(wide3);
    tarn_output_list_destroy(&m->video_list, tarn_free_video_item);
}

TEST(VideoOutput, TheThirtyFirstPictureIsDropped)
{
    decoder_env env;
    tarn_decoder_manage* m = env.manage;
    tarn_output_list_init(&m->video_list);
    std::vector<uint8_t> y(16 * 16, 1), u(8 * 8, 2), v(8 * 8, 3);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    for (uint32_t i = 0; i < 31; ++i)
        tarn_output_one_frame_openh264(planes, 16, 16, 16, 8, i, m);
    EXPECT_EQ(30, tarn_list_get_count(&m->video_list.list));
    tarn_list_node* head = tarn_list_remove_head(&m->video_list.list);
    auto* item = static_cast<tarn_video_list_item*>(head->data);
    EXPECT_EQ(0u, item->time_stamp);
    EXPECT_EQ(1, item->color_space);
    EXPECT_EQ(16u * 16 + 2 * 8 * 8, item->size);
    EXPECT_EQ(8, item->frame->strideU);
    tarn_free_video_item(item);
    delete head;
    tarn_output_list_destroy(&m->video_list, tarn_free_video_item);
}

// Odd sizes: the chroma planes round up, so the last column and row of U and V come through.
TEST(VideoOutput, OddSizedPicturesKeepTheirLastChromaColumnAndRow)
{
    decoder_env env;
    tarn_decoder_manage* m = env.manage;
    tarn_output_list_init(&m->video_list);
    const int32_t w = 5, h = 3, cw = 3, ch = 2;
    std::vector<uint8_t> y(size_t(w) * h), u(size_t(cw) * ch), v(u.size());
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = uint8_t(10 + i), v[i] = uint8_t(20 + i);
    uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    tarn_output_one_frame_openh264(planes, w, h, w, cw, 7, m);
    tarn_list_node* head = tarn_list_remove_head(&m->video_list.list);
    ASSERT_NE(head, nullptr);
    auto* item = static_cast<tarn_video_list_item*>(head->data);
    EXPECT_EQ(cw, item->frame->strideU);
    EXPECT_EQ(uint32_t(w * h + 2 * cw * ch), item->size);
    EXPECT_EQ(u, std::vector<uint8_t>(item->frame->u, item->frame->u + u.size()));
    EXPECT_EQ(v, std::vector<uint8_t>(item->frame->v, item->frame->v + v.size()));
    tarn_free_video_item(item);
    delete head;
    tarn_output_list_destroy(&m->video_list, tarn_free_video_item);
}

TEST(ExpGolomb, ReadsValuesAndStaysInsideItsBuffer)
{
    struct Case {
        bytes data;
        int32_t start;
        int32_t rc;
        uint32_t value;
        int32_t end;
    } cases[] = {
        {{0x80}, 0, 0, 0, 1},                           // 1
        {{0x40}, 0, 0, 1, 3},                           // 010
        {{0x60}, 0, 0, 2, 3},                           // 011
        {{0x08, 0x80}, 0, 0, 16, 9},                    // 0000 1000 1
        {{0x01}, 0, -1, 0, 0},                          // seven zeros, the value bits run past the end
        {{0x00, 0x00}, 0, -1, 0, 0},                    // no 1 bit at all
        {{0x00, 0x00, 0x00, 0x00, 0xFF}, 0, -1, 0, 0},  // more than 24 leading zeros
        {{0xFF}, 8, -1, 0, 8},                          // starts at the end
    };
    for (const auto& c : cases) {
        int32_t pos = c.start;
        uint32_t value = 0;
        EXPECT_EQ(c.rc, tarn_read_golomb_ue(c.data.data(), int32_t(c.data.size()), &pos, &value));
        if (c.rc == 0) {
            EXPECT_EQ(c.value, value);
            EXPECT_EQ(c.end, pos);
        } else {
            EXPECT_EQ(c.start, pos);
        }
    }
}

TEST(FrameNumber, ComesFromTheFirstSliceAndIsUnknownWithoutOne)
{
    h264_clip clip = load_clip(176, 144);
    EXPECT_EQ(0, tarn_get_h264_frame_num(clip.units[0].data(), int32_t(clip.units[0].size())));  // SPS PPS IDR
    EXPECT_EQ(1, tarn_get_h264_frame_num(clip.units[1].data(), int32_t(clip.units[1].size())));
    EXPECT_EQ(14, tarn_get_h264_frame_num(clip.units[14].data(), int32_t(clip.units[14].size())));
    // Parameter sets alone: the SPS and PPS of the first unit, up to the slice's start code.
    size_t slice = 4;
    while (!(clip.units[0][slice] == 0 && clip.units[0][slice + 3] == 1 && (clip.units[0][slice + 4] & 0x1F) == 5))
        ++slice;
    EXPECT_EQ(-1, tarn_get_h264_frame_num(clip.units[0].data(), int32_t(slice)));
    // A slice header cut before its frame number.
    bytes cut = {0x00, 0x00, 0x00, 0x01, 0x41, 0x00, 0x00};
    EXPECT_EQ(-1, tarn_get_h264_frame_num(cut.data(), int32_t(cut.size())));
    bytes unspecified = {0x00, 0x00, 0x00, 0x01, 0x00, 0x9A, 0x00};
    EXPECT_EQ(-1, tarn_get_h264_frame_num(unspecified.data(), int32_t(unspecified.size())));
}

TEST(FrameNumber, AGapSkipsFramesUpToTheNextNumberZero)
{
    struct Step {
        int32_t n;
        bool decoded;
    } steps[] = {{0, true}, {1, true}, {2, true},  {4, false},  {5, false}, {-1, false},
                 {0, true}, {1, true}, {-1, true}, {15, false}, {0, true}};
    tarn_frame_num_check check;
    uint32_t stamp = 1000;
    for (const auto& s : steps)
        EXPECT_EQ(s.decoded, check.accept(s.n, stamp += 67, 0)) << "frame number " << s.n;
    tarn_frame_num_check wrap;
    for (int32_t n = 0; n < 16; ++n)
        EXPECT_TRUE(wrap.accept(n, stamp += 67, 0));
    EXPECT_TRUE(wrap.accept(0, stamp += 67, 0));
}

// Frames whose numbers fit, at 15 a second, a group of 15 seen whole first; the last frame comes after a
// gap on the packet manager's line, with the marks the read callback gave it. Only a gap of about a group
// after a loss can be a lost group whose numbers line up again.
TEST(FrameNumber, OnlyAGroupsGapAfterALossSkipsFramesUpToTheNextNumberZero)
{
    constexpr uint8_t loss = TARN_FRAME_AFTER_LOSS;
    struct Case {
        const char* what;
        int32_t gap;  // ms before the last frame
        uint8_t marks;
        bool lastDecoded;
    } cases[] = {
        {"a group's gap, nothing lost (a pause)", 1067, 0, true},
        {"a group's gap after a loss", 1067, loss, false},
        {"a group's gap less jitter, after a loss", 1017, loss, false},
        {"five intervals after a loss", 333, loss, true},
        {"a pause of three seconds", 3000, 0, true},
        {"a stamp that goes back after a loss", -500, loss, false},
        {"an interval after a loss", 67, loss, true},
    };
    for (const auto& c : cases) {
        tarn_frame_num_check check;
        uint32_t stamp = 1000;
        for (int32_t n = 0; n < 15; ++n)
            ASSERT_TRUE(check.accept(n, stamp += 67, 0)) << c.what;
        for (int32_t n = 0; n < 3; ++n)
            ASSERT_TRUE(check.accept(n, stamp += 66, 0)) << c.what;
        EXPECT_EQ(c.lastDecoded, check.accept(3, stamp += uint32_t(c.gap), c.marks)) << c.what;
        EXPECT_EQ(c.lastDecoded, check.accept(4, stamp += 67, 0)) << c.what << ", the frame after";
        EXPECT_TRUE(check.accept(0, stamp += 67, 0)) << c.what << ", the next IDR frame";
    }
}
