// Notifications from camera_sim: status changes to the change callback, vision replies and events to the
// vision callbacks, the storage-format result.
#include "camera_fixture.h"
#include "qlx_handle.h"
#include "tarn_network.h"

namespace {

struct VisionLog {
    std::mutex m;
    std::vector<std::pair<QLX_CameraHandle, Bytes>> calls;

    static int32_t Callback(QLX_CameraHandle handle, void* self, const void* data, int32_t length)
    {
        auto* log = static_cast<VisionLog*>(self);
        const auto* bytes = static_cast<const uint8_t*>(data);
        std::lock_guard<std::mutex> lock(log->m);
        log->calls.emplace_back(handle, Bytes(bytes, bytes + length));
        return 0;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> lock(m);
        return calls.size();
    }
};

class NotifyTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        ASSERT_EQ(QLX_EnableEventMonitor(handle_, &changes_, ChangeLog::Callback), QLX_Result_Success);
    }
    int32_t index() { return tarn_find_cameraIndex(handle_->cameraId); }

    ChangeLog changes_;
};

TEST_F(NotifyTest, StatusNotificationUpdatesTheTableAndCallsBack)
{
    control().notify(0x40005, {1});  // speaker mute
    ASSERT_TRUE(suite::WaitFor([&] { return changes_.count(3) == 1; }));
    EXPECT_EQ(changes_.events[0], std::make_pair(3, 1));
    EXPECT_EQ(tarn_get_camera_status(index(), 2), 1);
}

TEST_F(NotifyTest, StorageStatusOnlyReportsChanges)
{
    uint8_t current = tarn_get_camera_status(index(), TARN_ITEM_STORAGE_STATUS);
    control().notify(0x40011, {current});
    control().notify(0x40011, {static_cast<uint8_t>(current + 1)});
    ASSERT_TRUE(suite::WaitFor([&] { return changes_.count(18) == 1; }));
    control().notify(0x40005, {0});  // a later frame, to know the first ones were handled
    ASSERT_TRUE(suite::WaitFor([&] { return changes_.count(3) == 1; }));
    EXPECT_EQ(changes_.count(18), 1);
}

TEST_F(NotifyTest, BrokenNotificationIsDropped)
{
    control().sendRaw({0xFF, 0x00, 0x07, 0x00, 0x04, 0x00, 0x05, 0x00, 0x01, 0x01, 0x00});  // sum wrong
    control().notify(0x40006, {9});
    ASSERT_TRUE(suite::WaitFor([&] { return changes_.count(4) == 1; }));
    EXPECT_EQ(changes_.count(3), 0);
}

TEST_F(NotifyTest, VisionReplyReachesBothCallbacksProcessWideFirst)
{
    VisionLog global, perHandle;
    ASSERT_EQ(QLX_SetFenroVisionCallback(VisionLog::Callback, &global), QLX_Result_Success);
    ASSERT_EQ(QLX_SetFenroVisionCallbackWithCamera(handle_, VisionLog::Callback, &perHandle), QLX_Result_Success);
    control().queueVisionReply({0x7E, 0x10, 0x20});
    const uint8_t packet[3] = {0x7E, 0x01, 0x00};
    ASSERT_EQ(QLX_TransferFenroVisionCommand(handle_, packet, 3), QLX_Result_Success);
    ASSERT_TRUE(suite::WaitFor([&] { return perHandle.size() == 1; }));
    ASSERT_EQ(global.size(), 1u);
    EXPECT_EQ(global.calls[0].first, handle_);
    EXPECT_EQ(global.calls[0].second, Bytes({0x7E, 0x10, 0x20}));
    EXPECT_EQ(perHandle.calls[0].second, Bytes({0x7E, 0x10, 0x20}));
    QLX_SetFenroVisionCallback(nullptr, nullptr);
}

TEST_F(NotifyTest, VisionEventReachesTheEventCallback)
{
    VisionLog events;
    ASSERT_EQ(QLX_SetFenroVisionEventCallbackWithCamera(handle_, VisionLog::Callback, &events), QLX_Result_Success);
    control().notify(0x4001E, {1, 2, 3, 4});
    ASSERT_TRUE(suite::WaitFor([&] { return events.size() == 1; }));
    EXPECT_EQ(events.calls[0].second, Bytes({1, 2, 3, 4}));
}

TEST_F(NotifyTest, StorageFormatWaitsForTheCamerasResult)
{
    int32_t detail = -1;
    EXPECT_EQ(QLX_RequestStorageFormat(handle_, &detail), QLX_Result_Success);
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(handle_->storageFormatQueueId, 0u);
}

}  // namespace
