#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "camera_records.h"
#include "http_records.h"
#include "image_data.h"
#include "portal_client.h"
#include "vision_device.h"
#include "wide_string.h"

// A live callback and its user data, set and cleared together. A call reads both under the lock but runs
// the callback outside it: the thread that clears the slot (the UI thread closing its window) may be the one
// the callback is waiting for, so Clear never waits for the callback. Once Clear returns no call starts; one
// already running finishes on its own. A window whose callback never waits for another thread uses
// ClearAndWait before it frees what the callback draws into.
template <typename Callback>
class LiveCallbackSlot {
public:
    void Set(Callback callback, void* userData)
    {
        std::lock_guard lock(mutex_);
        callback_ = callback;
        userData_ = userData;
    }
    void Clear() { Set(nullptr, nullptr); }
    void ClearAndWait()
    {
        std::unique_lock lock(mutex_);
        callback_ = nullptr;
        userData_ = nullptr;
        idle_.wait(lock, [this] { return running_ == 0; });
    }
    bool IsSet() const
    {
        std::lock_guard lock(mutex_);
        return callback_ != nullptr;
    }
    template <typename... Args>
    void Call(Args... args) const
    {
        Callback callback;
        void* userData;
        {
            std::lock_guard lock(mutex_);
            callback = callback_;
            userData = userData_;
            if (callback == nullptr)
                return;
            ++running_;
        }
        callback(userData, args...);
        std::lock_guard lock(mutex_);
        if (--running_ == 0)
            idle_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    mutable int running_ = 0;
    Callback callback_ = nullptr;
    void* userData_ = nullptr;
};

using FrameCallback = void (*)(void* userData, CImageData* frame, uint32_t timestamp);
using AudioCallback = void (*)(void* userData, void* pcm, int32_t size, uint32_t timestamp);
using StatusCallback = void (*)(void* userData, const int32_t event[3]);

// The one camera manager of a program: the vision device, the portal client, the access token, the
// account's cameras and the live-video slots. Manager operations answer 0 for success, 2000 + s for a
// refusal with status s, else the vision library's or the portal's result; without a vision device
// every camera operation answers 8.
class CCameraManager {
public:
    explicit CCameraManager(int32_t serverNum = 0);
    ~CCameraManager();
    CCameraManager(const CCameraManager&) = delete;
    CCameraManager& operator=(const CCameraManager&) = delete;

    int32_t Connect(CWideString cameraId);
    int32_t SetDeviceParameter();
    int32_t SetUserName(int32_t userId, CWideString name);
    int32_t OpenPortal(const CProxyInfo& proxy);
    int32_t CopyCameraList(std::vector<CCameraInfo*>* out) const;
    // Launcher: the portal sign-in into accessToken and expiresIn (camera_manager_login.cpp).
    int32_t Login(int32_t appId, CWideString email, CWideString password);

    // Live events as the status slot passes them on (event[0]).
    static constexpr int32_t kLiveStopped = 1, kLiveDisconnected = 2, kLiveFramesPerSecond = 4,
                             kLiveResolutionChanged = 5;

    // Given to the vision library's live start with the manager as user data.
    static int32_t OnLiveFrame(int32_t isVideo, void* manager, void* data, int32_t size, uint32_t timestamp);
    static int32_t OnLiveStatus(int32_t event, void* manager, int32_t* info);
    // The live view clears the slots when it closes; the waiting form also lets every call in progress end.
    void ClearLiveCallbacks();
    void ClearLiveCallbacksAndWait();
    TavikW_Handle* Handle() const { return device != nullptr ? device->handle : nullptr; }

    CVisionDevice* device = nullptr;
    CPortalClient* portal = nullptr;
    CWideString accessToken;
    int32_t expiresIn = 0;
    std::vector<CCameraInfo> cameras;
    CImageData image;
    // The picture of the live frame being delivered, kept for the next one (the delivery thread's alone).
    CImageData liveFrame;
    LiveCallbackSlot<FrameCallback> frame;
    LiveCallbackSlot<AudioCallback> audio;
    LiveCallbackSlot<StatusCallback> status;
};
