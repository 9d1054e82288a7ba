// The measurement pass over a camera_sim process (real socket, real vision library, real JPEG) with the
// stabilizer stand-in's output scripted frame by frame.
#include <gtest/gtest.h>

#include <filesystem>

#include "claiming_jpeg.h"
#include "jpeg_image.h"
#include "measure_settings.h"
#include "peak_memory.h"
#include "measurement_fixture.h"
#include "settings_store.h"
#include "presence_log.h"
#include "recognition_decision.h"
#include "utf16.h"

namespace {

using camera_sim::vision::RandomScene;

// Each frame writes the image flag and reads it back before measuring, so the stored flag (not the
// table value) decides the image fetch. The verdict comes from the first face of the stabilized
// list.
TEST_F(MeasurementFrameTest, RecognitionDecidesOnTheFirstSettledFaceWithTheImageAsTheButtonSays)
{
    const struct {
        std::vector<Olvo_FaceResult> faces;
        bool fetchImage;
        RecognitionVerdict verdict;
    } frames[] = {
        {{}, true, kVerdictUndecided},
        {{Tracked(4, 0, 0)}, false, kVerdictUndecided},
        {{Tracked(4, 3, 0)}, true, kVerdictUndecided},
        {{Tracked(6, 1, -1), Tracked(4, 2, 0)}, true, kVerdictOk},
        {{Tracked(2, 1, -1), Tracked(4, 2, 0)}, false, kVerdictNg},
    };
    // All face lists are scripted up front. Each MeasureFrame call then takes the next list in
    // table order, so the frames must be measured in the same order.
    std::vector<std::vector<Olvo_FaceResult>> script;
    for (const auto& f : frames)
        script.push_back(f.faces);
    olvo_hook::ScriptFaces(script);
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << "frame with " << f.faces.size() << " faces");
        // A failed write stops the test, because a stale flag would make the image check below
        // meaningless.
        ASSERT_EQ(WriteImageFlag(f.fetchImage), 0);
        MeasuredFrame frame;
        ASSERT_EQ(MeasureFrame(device, *block, ReadImageFlag(), &frame), 0);
        // The image must be present exactly when the flag asked for it.
        EXPECT_EQ(frame.image.IsEmpty(), !f.fetchImage);
        EXPECT_EQ(DecideRecognition(SelectFirstFace(frame.faces)), f.verdict);
    }
}

TEST_F(MeasurementFrameTest, ARefusedDetectionOrStabilizationSkipsTheFrame)
{
    // The forced code 3 from the vision library is what MeasureFrame must return unchanged.
    olvo_hook::ForceResult("Olvo_Execute", 3);
    MeasuredFrame frame;
    EXPECT_EQ(MeasureFrame(device, *block, true, &frame), 3);
    // Reset clears the forced result and the recorded calls, so only the camera_sim fault below
    // can refuse the frame.
    olvo_hook::Reset();
    engine.addFault(camera_sim::vision::Fault{camera_sim::vision::FaultKind::Status, -1, -1, 5});
    EXPECT_NE(MeasureFrame(device, *block, true, &frame), 0);
    EXPECT_TRUE(olvo_hook::Calls().empty()) << "a failed detection never reaches the stabilizer";
}

// A detection image larger than the camera's sensor frame is dropped from its header: the frame is
// measured without a picture, and the claimed size is never allocated (it would add 268 MB at its peak).
TEST_F(MeasurementFrameTest, APictureLargerThanTheCameraSendsIsDroppedWithoutItsStorage)
{
    const std::vector<uint8_t> pictures[] = {suite::ClaimingJpeg(), camera_sim::vision::PlainJpeg(2048, 1080)};
    for (const auto& jpeg : pictures) {
        engine.setImage(jpeg);
        // Peak resident size only grows, so the difference bounds what the measurement allocated;
        // 64 * 1024 KiB allows at most 64 MiB.
        const long before = suite::PeakResidentKiB();
        MeasuredFrame frame;
        ASSERT_EQ(MeasureFrame(device, *block, true, &frame), 0);
        EXPECT_TRUE(frame.image.IsEmpty());
        EXPECT_LT(suite::PeakResidentKiB() - before, 64 * 1024) << jpeg.size();
    }
    // An empty image restores the engine's default picture, which must still be kept. This shows
    // the drop is not unconditional.
    engine.setImage({});
    MeasuredFrame frame;
    ASSERT_EQ(MeasureFrame(device, *block, true, &frame), 0);
    EXPECT_FALSE(frame.image.IsEmpty());
}

TEST_F(MeasurementFrameTest, AccessMonitoringKeepsWhatTheCameraSaw)
{
    // UTC makes the times in the file name and lines independent of the machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();
    engine.addScene(RandomScene(6, 0, 0, 0, 0));  // the face is lost by the detection, not by the track
    engine.addScene(RandomScene(7, 0, 0, 2, 0));
    olvo_hook::ScriptFaces(
        {{Tracked(7, 1, 0), Tracked(3, 1, 1)}, {Tracked(7, 0, 0), Tracked(3, 0, 1)}, {Tracked(9, 0, -1)}, {}});
    // The clock lambda captures now by reference, so ++now in the loop advances the log's clock.
    // Start is at :00, the four frames are at :01 to :04, and Finish names the file 090000 to
    // 090004.
    time_t now = 1714554000;
    CPresenceLog log([&] { return now; });
    ASSERT_TRUE(log.Start());
    // The comma and the leading '=' in these names are escaped in the CSV, as quotes and a leading
    // apostrophe.
    const std::vector<RegisteredUser> users = {{0, L"Ann, B", 1}, {1, L"=1+1", 1}};
    for (int i = 0; i < 4; ++i) {
        MeasuredFrame frame;
        ASSERT_EQ(MeasureFrame(device, *block, false, &frame), 0);
        ASSERT_EQ(log.UpdatePresence(frame.faces, users, ++now), 0);
    }
    ASSERT_EQ(log.Finish(), 0);
    EXPECT_EQ(folder.Bytes("Log/AM_20240501090000_20240501090004.csv"),
              win::EncodeUtf16Le(L"3,20240501090001,20240501090003,1,'=1+1\r\n"
                                 L"7,20240501090001,20240501090003,0,\"Ann, B\"\r\n"));
}

}  // namespace

namespace {

// Each step refused in turn: the refusal is reported and exactly the steps before it are stored.
TEST_F(MeasurementFrameTest, SettingsAreStoredStepByStepUpToTheFirstRefusal)
{
    using namespace setting_param;
    // The baseline is read once; each case compares its fields against it or against the edited
    // record.
    const SettingRecord stored = ReadSettingRecord(1);
    SettingRecord edited = stored;
    edited.detection.thresholds = {11, 12, 13, 14, 15};
    edited.detection.sizeRanges[3] = CRange(40, 400);
    edited.detection.retryCount = 7;
    edited.stabilizer.ratio = 80;
    // The step refused (4: none) and how.
    using camera_sim::vision::Fault;
    using camera_sim::vision::FaultKind;
    const struct {
        size_t step;
        std::function<void()> refuse;
        int32_t result;
    } cases[] = {
        {0,
         [&] {
             engine.addFault(Fault{FaultKind::Status, 0x40, -1, 7});
         },
         2007},
        {1,
         [&] {
             engine.addFault(Fault{FaultKind::Status, 0x42, -1, 9});
         },
         2009},
        {2, [] { olvo_hook::ForceResult("Olvo_SetTrackingParameters", -2); }, -2},
        {3, [] { olvo_hook::ForceResult("Olvo_SetFrRatio", -2); }, -2},
        {4, [] {}, 0},
    };
    for (const auto& c : cases) {
        const size_t refused = c.step;
        SCOPED_TRACE(refused);
        // Removing the stored file keeps the steps stored by the previous case from showing in
        // this one.
        std::filesystem::remove(folder.path() + "/SettingParam");
        olvo_hook::Reset();
        c.refuse();
        EXPECT_EQ(ApplyMeasureSettings(device.handle, *block, edited, 1), c.result);
        const SettingRecord now = ReadSettingRecord(1);
        // A field shows the edited value only if its step comes before the refused one. For
        // example, refused = 2 stores the thresholds and size range, while the retry count and
        // ratio stay as stored.
        EXPECT_EQ(now.detection.thresholds, (refused > 0 ? edited : stored).detection.thresholds);
        EXPECT_EQ(now.detection.sizeRanges[3].max, (refused > 1 ? edited : stored).detection.sizeRanges[3].max);
        EXPECT_EQ(now.detection.retryCount, (refused > 2 ? edited : stored).detection.retryCount);
        EXPECT_EQ(now.stabilizer.ratio, (refused > 3 ? edited : stored).stabilizer.ratio);
    }
}

}  // namespace
