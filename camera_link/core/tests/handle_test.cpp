// Camera handles at the exported boundary: a handle stays valid for the length of every call that uses
// it, whatever other threads connect, disconnect or finalise; one storage format per handle at a time;
// a format result that comes after its request ended reaches nothing.
#include "camera_fixture.h"

#include <barrier>
#include <thread>

namespace {

class HandleTest : public CameraTest {
protected:
    // The format request is answered, but its result comes only when the test sends it.
    void holdFormatResult() { control().setReplyData(0x1003A, {1}); }
};

TEST_F(HandleTest, TwoFormatRequestsAtOnceRunOneFormat)
{
    holdFormatResult();
    int32_t details[2] = {};
    QLX_Result results[2] = {};
    std::barrier start(2);
    auto request = [&](int i) {
        start.arrive_and_wait();
        results[i] = QLX_RequestStorageFormat(handle_, &details[i]);
    };
    std::thread first(request, 0), second(request, 1);
    // One of the two is refused at once; the other runs the format, which the camera then ends.
    ASSERT_TRUE(control().waitFrame(0x1003A, suite::kPatience));
    ASSERT_TRUE(suite::WaitFor([&] { return results[0] == QLX_Result_Failure || results[1] == QLX_Result_Failure; }));
    control().notify(0x40014, {1});
    first.join();
    second.join();
    int refused = results[0] == QLX_Result_Failure ? 0 : 1;
    EXPECT_EQ(details[refused], 4);
    EXPECT_EQ(results[1 - refused], QLX_Result_Success);
    EXPECT_EQ(details[1 - refused], 0);
    EXPECT_EQ(control().frames(0x1003A).size(), 1u);
}

TEST_F(HandleTest, FormatResultAfterTheTimeOutReachesNoFreedHandle)
{
    holdFormatResult();
    tarn_timing_settings().storageFormatWaitMs = 100;
    int32_t detail = 0;
    EXPECT_EQ(QLX_RequestStorageFormat(handle_, &detail), QLX_Result_Timeout);
    // The handle goes, the camera comes back under a new one, and only then the old result arrives.
    ASSERT_EQ(QLX_LocalDisconnect(handle_), QLX_Result_Success);
    handle_ = QLX_LocalConnect(cam_->options().address.c_str(), options_.password.c_str());
    ASSERT_NE(handle_, nullptr);
    control().notify(0x40014, {1});
    // The result was dispatched (anything sent after it is answered after it) and the handle still works.
    int32_t volume = -1;
    EXPECT_EQ(QLX_GetSpeakerVolume(handle_, &volume), QLX_Result_Success);
    EXPECT_NE(volume, -1);
}

// Export calls on whatever handle is current while another thread disconnects and connects the camera
// again: callers go on using a handle while it is disconnected and freed, and every call answers a
// result code without touching a freed record.
TEST_F(HandleTest, ExportCallsSurviveAStormOfDisconnectsAndConnects)
{
    std::atomic<QLX_CameraHandle> current{handle_};
    std::atomic<bool> stop{false};
    auto caller = [&](int which) {
        while (!stop) {
            QLX_CameraHandle h = current;
            int32_t value = 0;
            switch (which) {
            case 0:
                QLX_GetSpeakerVolume(h, &value);
                break;
            case 1:
                QLX_GetCameraName(h);
                break;
            case 2:
                QLX_GetCameraMacAddress(h);
                break;
            case 3:
                QLX_EnableEventMonitor(h, nullptr, [](int32_t, void*, void*) { return 0; });
                break;
            }
        }
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back(caller, i);
    for (int cycle = 0; cycle < 20 && current; ++cycle) {
        EXPECT_EQ(QLX_LocalDisconnect(current), QLX_Result_Success);
        current = QLX_LocalConnect(cam_->options().address.c_str(), options_.password.c_str());
    }
    stop = true;
    for (std::thread& t : callers)
        t.join();
    handle_ = current;
    EXPECT_NE(handle_, nullptr);
}

}  // namespace
