// The camera manager: results without a vision device, live event mapping, slots cleared on close.
#include "child_process.h"
#include "sim_camera.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using namespace camera_test;

struct Events {
    std::vector<std::array<int32_t, 3>> seen;
    static void Record(void* self, const int32_t e[3])
    {
        static_cast<Events*>(self)->seen.push_back({e[0], e[1], e[2]});
    }
};

TEST(CameraManager, EveryOperationFailsWithoutAVisionDevice)
{
    CCameraManager manager;
    delete manager.device;
    manager.device = nullptr;
    EXPECT_EQ(manager.Connect(CWideString(L"127.0.0.1")), TavikW_Result_Failure);
    EXPECT_EQ(manager.SetDeviceParameter(), TavikW_Result_Failure);
    EXPECT_EQ(manager.SetUserName(1, CWideString(L"a")), TavikW_Result_Failure);
}

TEST(CameraManager, ConnectWithoutHandleIsRefused)
{
    CCameraManager manager;
    TavikW_DeleteHandle(manager.device->handle);
    manager.device->handle = nullptr;
    EXPECT_EQ(manager.Connect(CWideString(L"127.0.0.1")), TavikW_Result_BadHandle);
}

TEST(CameraManager, LiveEventsReachTheStatusSlotUntilItIsCleared)
{
    CCameraManager manager;
    Events events;
    manager.status.Set(&Events::Record, &events);
    int32_t fps = 15, resolution = 2, other = 9;
    CCameraManager::OnLiveStatus(4, &manager, &fps);
    CCameraManager::OnLiveStatus(5, &manager, &resolution);
    CCameraManager::OnLiveStatus(0, &manager, &other);
    manager.ClearLiveCallbacks();
    CCameraManager::OnLiveStatus(4, &manager, &fps);
    const std::vector<std::array<int32_t, 3>> expected = {{4, 15, -1}, {5, -1, 2}, {0, -1, -1}};
    EXPECT_EQ(events.seen, expected);
}

TEST(CameraManager, CopyCameraListAppendsCopies)
{
    CCameraManager manager;
    manager.cameras.resize(2);
    manager.cameras[1].cameraId = L"cam-2";
    std::vector<CCameraInfo*> out;
    EXPECT_EQ(manager.CopyCameraList(&out), 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1]->cameraId, CWideString(L"cam-2"));
    for (CCameraInfo* c : out)
        delete c;
}

// A decoded frame as the camera link hands it out (malloc'd, rows padded to the stride).
QLX_DecodedVideoFrame* NewFrame(int32_t width, int32_t height, int32_t padding)
{
    auto* f = static_cast<QLX_DecodedVideoFrame*>(std::calloc(1, sizeof(QLX_DecodedVideoFrame)));
    f->width = width;
    f->height = height;
    f->strideY = width + padding;
    f->strideU = f->strideV = width / 2 + padding;
    uint8_t** planes[3] = {&f->y, &f->u, &f->v};
    const int32_t strides[3] = {f->strideY, f->strideU, f->strideV};
    for (int p = 0; p < 3; ++p) {
        const int32_t rows = p == 0 ? height : height / 2, columns = p == 0 ? width : width / 2;
        *planes[p] = static_cast<uint8_t*>(std::malloc(size_t(strides[p] * rows)));
        std::memset(*planes[p], 0xEE, size_t(strides[p] * rows));  // padding the image must not take
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c)
                (*planes[p])[r * strides[p] + c] = uint8_t(16 * p + 4 * r + c);
    }
    return f;
}

struct Frames {
    std::atomic<int> count{0};
    std::atomic<bool> closed{false};
    std::atomic<bool> lateFrame{false};
    std::vector<uint8_t> firstY, firstV;
    static void Record(void* self, CImageData* image, uint32_t)
    {
        auto* me = static_cast<Frames*>(self);
        if (me->closed)
            me->lateFrame = true;
        if (me->count++ == 0) {
            me->firstY.assign(image->planes[0], image->planes[0] + image->Size(0));
            me->firstV.assign(image->planes[2], image->planes[2] + image->Size(2));
        }
    }
};

TEST(CameraManager, LiveFramesArriveWithoutRowPaddingAndNeverAfterTheSlotsAreCleared)
{
    CCameraManager manager;
    Frames frames;
    manager.frame.Set(&Frames::Record, &frames);
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    std::thread delivery([&] {
        while (!stop) {
            CCameraManager::OnLiveFrame(1, &manager, NewFrame(4, 2, 3), 0, 0);
            ++delivered;
        }
    });
    ASSERT_TRUE(suite::WaitFor([&] { return frames.count > 20; }));
    manager.ClearLiveCallbacks();
    // A frame already being handed over when the slot was cleared may still finish; after it, none.
    const int clearedAt = delivered;
    ASSERT_TRUE(suite::WaitFor([&] { return delivered > clearedAt + 1; }));
    frames.closed = true;
    const int seen = frames.count;
    ASSERT_TRUE(suite::WaitFor([&] { return delivered > clearedAt + 20; }));
    stop = true;
    delivery.join();
    EXPECT_FALSE(frames.lateFrame.load());
    EXPECT_EQ(frames.count.load(), seen);
    EXPECT_EQ(frames.firstY, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(frames.firstV, (std::vector<uint8_t>{32, 33}));
}

// The UI thread clears the slots while a frame's callback waits for that thread (as a callback that hands
// its picture to the window would): clearing must not wait for the callback.
TEST(CameraManager, ClearingDoesNotWaitForACallbackThatWaitsForTheClearingThread)
{
    CCameraManager manager;
    struct Handover {
        std::atomic<bool> inside{false}, cleared{false}, sawCleared{false};
        static void Frame(void* self, CImageData*, uint32_t)
        {
            auto* me = static_cast<Handover*>(self);
            me->inside = true;
            me->sawCleared = suite::WaitFor([me] { return me->cleared.load(); });
        }
    } handover;
    manager.frame.Set(&Handover::Frame, &handover);
    std::thread delivery([&] { CCameraManager::OnLiveFrame(1, &manager, NewFrame(4, 2, 0), 0, 0); });
    ASSERT_TRUE(suite::WaitFor([&] { return handover.inside.load(); }));
    manager.ClearLiveCallbacks();
    handover.cleared = true;
    delivery.join();
    EXPECT_TRUE(handover.sawCleared.load());
}

// The live view frees its off-screen image after clearing the slots: the waiting clear returns only once a
// frame being drawn has finished.
TEST(CameraManager, WaitingClearReturnsOnlyAfterTheCallbackInProgress)
{
    CCameraManager manager;
    struct Drawing {
        std::atomic<bool> inside{false}, release{false}, finished{false};
        static void Frame(void* self, CImageData*, uint32_t)
        {
            auto* me = static_cast<Drawing*>(self);
            me->inside = true;
            suite::WaitFor([me] { return me->release.load(); });
            me->finished = true;
        }
    } drawing;
    manager.frame.Set(&Drawing::Frame, &drawing);
    std::thread delivery([&] { CCameraManager::OnLiveFrame(1, &manager, NewFrame(4, 2, 0), 0, 0); });
    ASSERT_TRUE(suite::WaitFor([&] { return drawing.inside.load(); }));
    std::atomic<bool> cleared{false};
    std::thread closing([&] {
        manager.ClearLiveCallbacksAndWait();
        cleared = true;
    });
    // The clear is under way (the slot is empty) but does not return while the frame is drawn.
    ASSERT_TRUE(suite::WaitFor([&] { return !manager.frame.IsSet(); }));
    EXPECT_FALSE(cleared.load());
    drawing.release = true;
    closing.join();
    delivery.join();
    EXPECT_TRUE(drawing.finished.load());
}

// Destroying the manager during live view: the camera is told to stop before the handle and the library
// go, so no frame arrives for a freed handle or manager.
TEST(CameraManagerLive, DestructionStopsLiveViewFirst)
{
    camera_sim::Process cam;
    cam.control().setMediaStartDelay(60s);  // no media: the datagrams would go to other tests' address
    const TavikW_Result init = TavikW_LocalInitialize();
    ASSERT_TRUE(init == 1 || init == 4) << init;
    auto* manager = new CCameraManager;
    ASSERT_EQ(manager->device->LocalConnect(cam.options().address.c_str(), cam.options().password.c_str()), 1);
    ASSERT_EQ(
        TavikW_StartLive(manager->Handle(), manager, 1, &CCameraManager::OnLiveFrame, &CCameraManager::OnLiveStatus),
        1);
    delete manager;
    EXPECT_TRUE(cam.control().waitFrame(0x10006, suite::kPatience).has_value());  // live stop
    TavikW_LocalFinalize();
}

class CameraManagerTest : public SimCamera {};

TEST_F(CameraManagerTest, LocalConnectLearnsFastDownloadAndTheCurrentInterface)
{
    EXPECT_EQ(device.fastDownload, 1);  // camera_sim's device type and version know the fast download
    EXPECT_EQ(device.oldInterface, 0);  // this library is 1.4
}

TEST_F(CameraManagerTest, UserNameThroughTheManagerAnswersZero)
{
    EXPECT_EQ(manager.SetUserName(3, CWideString(L"abc")), 0);
    EXPECT_EQ(codes(), (std::vector<uint8_t>{0x51}));
}

}  // namespace
