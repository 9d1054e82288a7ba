#include "camera_manager.h"

#include <algorithm>
#include <new>

namespace {

constexpr int32_t deviceParameter = 50;

// A live frame as the image library holds it: three tightly packed planes, whatever the decoder's
// row strides were. The picture is kept for the size in use: a stream of frames of one size allocates
// and clears nothing after its first.
void MakeFrameImage(const QLX_DecodedVideoFrame& f, CImageData* out)
{
    if (out->width != f.width || out->height != f.height || out->format != kImageFormatYuv420)
        out->ImageData(nullptr, nullptr, nullptr, f.width, f.height, kImageFormatYuv420, true);
    if (out->IsEmpty())
        return;
    const int32_t cw = QLX_ChromaExtent(f.width), ch = QLX_ChromaExtent(f.height);
    const uint8_t* sources[3] = {f.y, f.u, f.v};
    const int32_t strides[3] = {f.strideY, f.strideU, f.strideV};
    for (int p = 0; p < 3; ++p) {
        const int32_t w = p == 0 ? f.width : cw, h = p == 0 ? f.height : ch;
        for (int32_t row = 0; row < h; ++row)
            std::copy_n(sources[p] + size_t(row) * size_t(strides[p]), w, out->planes[p] + size_t(row) * size_t(w));
    }
}

}  // namespace

CCameraManager::CCameraManager(int32_t serverNum)
    : device(new (std::nothrow) CVisionDevice), portal(new CPortalClient(serverNum))
{
}

CCameraManager::~CCameraManager()
{
    // Live frames come on the library's threads with this manager as their user data and are freed through
    // the handle: end delivery before either goes.
    ClearLiveCallbacks();
    if (Handle() != nullptr)
        TavikW_StopLive(Handle());
    delete device;
    delete portal;
}

int32_t CCameraManager::Connect(CWideString cameraId)
{
    if (device == nullptr)
        return TavikW_Result_Failure;
    const char* id = cameraId.GetNarrow();
    const int32_t r = device->Connect(id, accessToken.GetNarrow());
    return r == 1 ? 0 : r;
}

int32_t CCameraManager::SetDeviceParameter()
{
    if (device == nullptr)
        return TavikW_Result_Failure;
    const int32_t r = device->SetParameter(deviceParameter);
    return r == 1 ? 0 : r;
}

int32_t CCameraManager::SetUserName(int32_t userId, CWideString name)
{
    if (device == nullptr)
        return TavikW_Result_Failure;
    const int32_t r = device->SetUserName(userId, name);
    return r == 1 ? 0 : r;
}

int32_t CCameraManager::OpenPortal(const CProxyInfo& proxy)
{
    CProxyInfo chosen;
    chosen.type = proxy.type;
    if (proxy.type == 1)
        chosen.autoProxyUrl = proxy.autoProxyUrl;
    if (proxy.type == 2) {
        chosen.proxyHost = proxy.proxyHost;
        chosen.proxyPort = proxy.proxyPort;
    }
    return portal->Open(chosen);
}

int32_t CCameraManager::CopyCameraList(std::vector<CCameraInfo*>* out) const
{
    for (const CCameraInfo& camera : cameras)
        out->push_back(new CCameraInfo(camera));
    return 0;
}

int32_t CCameraManager::OnLiveFrame(int32_t isVideo, void* manager, void* data, int32_t size, uint32_t timestamp)
{
    auto* self = static_cast<CCameraManager*>(manager);
    if (isVideo) {
        auto* decoded = static_cast<QLX_DecodedVideoFrame*>(data);
        if (self->frame.IsSet()) {
            MakeFrameImage(*decoded, &self->liveFrame);
            self->frame.Call(&self->liveFrame, timestamp);
        }
        TavikW_FreeDecodedVideoBuffer(self->Handle(), decoded);
    } else {
        self->audio.Call(data, size, timestamp);
        TavikW_FreeDecodedAudioBuffer(self->Handle(), data);
    }
    return 0;
}

int32_t CCameraManager::OnLiveStatus(int32_t event, void* manager, int32_t* info)
{
    int32_t values[3] = {event, -1, -1};
    if (event == kLiveFramesPerSecond && info != nullptr)
        values[1] = *info;
    if (event == kLiveResolutionChanged && info != nullptr)
        values[2] = *info;
    static_cast<CCameraManager*>(manager)->status.Call(static_cast<const int32_t*>(values));
    return 0;
}

void CCameraManager::ClearLiveCallbacks()
{
    frame.Clear();
    audio.Clear();
    status.Clear();
}

void CCameraManager::ClearLiveCallbacksAndWait()
{
    frame.ClearAndWait();
    audio.ClearAndWait();
    status.ClearAndWait();
}
