#include "vision_device.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t refusalBase = 2000;
constexpr int32_t faceImageUnreadable = 100;
constexpr int32_t fastDownloadType = 5;
constexpr int32_t userNameField = 44;
// The largest image file a camera can have for us: a JPEG of the 1920 x 1080 picture that detection
// coordinates refer to, at the JPEG worst case (4:4:4 with nothing compressed, 6 bytes a pixel) plus
// room for its headers. A larger announced size is a broken or hostile camera.
constexpr int32_t largestImageFile = 1920 * 1080 * 6 + 2048;

// A refusal of the camera becomes the programs' own error; 1 stays 1. The status is taken by reference
// so that it is read after the call in the same expression has written it.
int32_t Outcome(TavikW_Result r, const uint8_t& status)
{
    if (r != TavikW_Result_Success)
        return r;
    return status != 0 ? refusalBase + status : 1;
}

}  // namespace

CVisionDevice::CVisionDevice()
{
    TavikW_Initialize();
    handle = TavikW_CreateHandle();
}

CVisionDevice::~CVisionDevice()
{
    if (handle != nullptr)
        TavikW_DeleteHandle(handle);
    delete[] buffer;
    TavikW_Finalize();
}

int32_t CVisionDevice::Connect(const char* cameraId, const char* accessToken)
{
    const TavikW_Result r = TavikW_Connect(handle, cameraId, accessToken);
    return r == TavikW_Result_Success ? LearnCamera() : r;
}

int32_t CVisionDevice::LocalConnect(const char* address, const char* password)
{
    const TavikW_Result r = TavikW_LocalConnect(handle, address, password);
    return r == TavikW_Result_Success ? LearnCamera() : r;
}

int32_t CVisionDevice::LearnCamera()
{
    int32_t supported = 0;
    fastDownload = TavikW_IsSupportDownloadFileFast(handle, &supported) == 1 && supported == 1;
    uint8_t major = 0, minor = 0, release = 0;
    TavikW_GetVersion(&major, &minor, &release);
    oldInterface = IsOldInterface(major, minor);
    return 1;
}

int32_t CVisionDevice::SetParameter(int32_t value)
{
    uint8_t status = 0;
    return Outcome(TavikW_SetParameter(handle, value, &status), status);
}

int32_t CVisionDevice::ExecuteDetection(const uint8_t flags[TavikW_FlagCount], int32_t skipImage,
                                        CDetectionResult* result, ImageBytes* image)
{
    TavikW_DetectionFlags wanted;
    uint8_t asked[TavikW_FlagCount];
    for (int i = 0; i < TavikW_FlagCount; ++i) {
        asked[i] = flags[i] != 0;
        wanted[i] = asked[i];
    }
    TavikW_DetectionResult found{};
    uint8_t status = 0;
    const int32_t r = Outcome(TavikW_ExecuteDetection(handle, wanted, &found, &status), status);
    if (r != 1)
        return r;
    if (skipImage == 0) {
        const int32_t imageResult = GetDetectionImage(image);
        if (imageResult != 1)
            return imageResult;
    }
    ConvertDetectionResult(&found, result, asked);
    return 1;
}

int32_t CVisionDevice::RegisterFace(int32_t userId, int32_t dataId, int32_t face[4], ImageBytes* image)
{
    int32_t values[4] = {};
    TavikW_FileInfo file{};
    uint8_t status = 0;
    const int32_t r = Outcome(TavikW_RegisterFace(handle, userId, dataId, values, &file, &status), status);
    if (r != 1)
        return r;
    if (ReadFaceImage(&file, image) != 1)
        return faceImageUnreadable;
    std::copy(values, values + 4, face);
    return 1;
}

int32_t CVisionDevice::SetUserName(int32_t userId, CWideString name)
{
    // The longest run of whole characters that fits in 43 bytes, so the field always ends in a zero and
    // a double-byte character is never cut in half.
    uint8_t field[userNameField] = {};
    const int32_t room = userNameField - 1;
    for (int32_t n = 1; n <= name.GetLength(); ++n) {
        CWideString prefix = name.Left(n);
        const char* narrow = prefix.GetNarrow();
        const size_t length = std::strlen(narrow);
        if (length > size_t(room))
            break;
        std::memcpy(field, narrow, length);
    }
    uint8_t status = 0;
    return Outcome(TavikW_SetUserName(handle, userId, field, &status), status);
}

int32_t CVisionDevice::DeleteUserData(int32_t userId)
{
    uint8_t status = 0;
    if (!oldInterface)
        return Outcome(TavikW_DeleteUserData(handle, userId, -1, &status), status);
    return DeleteFaces(userId);
}

int32_t CVisionDevice::GetUserRegistration(int32_t userId, int32_t registered[10])
{
    uint8_t status = 0;
    return Outcome(TavikW_GetUserRegistration(handle, userId, registered, &status), status);
}

int32_t CVisionDevice::DeleteFaces(int32_t userId)
{
    int32_t registered[10] = {};
    int32_t r = GetUserRegistration(userId, registered);
    for (int32_t dataId = 0; r == 1 && dataId < 10; ++dataId) {
        if (registered[dataId] == 1)
            r = DeleteFace(userId, dataId);
    }
    return r;
}

int32_t CVisionDevice::DeleteFace(int32_t userId, int32_t dataId)
{
    uint8_t status = 0;
    return Outcome(TavikW_DeleteUserData(handle, userId, dataId, &status), status);
}

int32_t CVisionDevice::DeleteAllUsers()
{
    uint8_t status = 0;
    return Outcome(TavikW_DeleteAllUsers(handle, &status), status);
}

int32_t CVisionDevice::SaveAlbum()
{
    uint8_t status = 0;
    return Outcome(TavikW_SaveAlbum(handle, &status), status);
}

int32_t CVisionDevice::GetDetectionImage(ImageBytes* image)
{
    int32_t size = 0;
    uint8_t status = 0;
    int32_t r = Outcome(TavikW_GetDetectionImageSize(handle, &size, &status), status);
    if (r != 1)
        return r;
    if (size < 0 || !Grow(size))
        return TavikW_Result_MalformedReply;
    int32_t received = size;
    if (fastDownload)
        r = DownloadFast("ImageTemp.jpg", 13, &received);
    else
        r = Outcome(TavikW_ReadDetectionImage(handle, size, buffer, &status), status);
    return r == 1 ? HandOut(buffer, std::min(size, received), image) : r;
}

int32_t CVisionDevice::ReadFaceImage(const TavikW_FileInfo* file, ImageBytes* image)
{
    if (file->size < 0 || !Grow(file->size))
        return TavikW_Result_MalformedReply;
    int32_t received = file->size;
    int32_t r;
    if (fastDownload) {
        r = DownloadFast(file->name, int32_t(strnlen(file->name, sizeof(file->name))), &received);
    } else {
        uint8_t status = 0;
        r = Outcome(TavikW_ReadFile(handle, file, buffer, &status), status);
    }
    return r == 1 ? HandOut(buffer, std::min(file->size, received), image) : r;
}

bool CVisionDevice::Grow(int32_t size)
{
    if (size <= bufferSize)
        return true;
    if (size > largestImageFile)
        return false;
    // Zeroed, so that what lies behind a short image never shows bytes of an earlier one.
    uint8_t* grown = new (std::nothrow) uint8_t[size_t(size)]();
    if (grown == nullptr)
        return false;
    delete[] buffer;
    buffer = grown;
    bufferSize = size;
    return true;
}

int32_t CVisionDevice::DownloadFast(const char* name, int32_t nameLength, int32_t* received)
{
    // The camera link wants the name terminated; a 40-byte name field need not be.
    char terminated[64] = {};
    std::memcpy(terminated, name, size_t(std::clamp(nameLength, 0, 60)));
    int32_t length = 0;
    void* data = nullptr;
    const TavikW_Result r = TavikW_DownloadFileFast(handle, fastDownloadType, terminated, nameLength, &length, &data);
    if (r != TavikW_Result_Success)
        return r;
    const bool fits = length >= 0 && Grow(length);
    if (fits && length > 0)
        std::memcpy(buffer, data, size_t(length));
    TavikW_FreeFileBuffer(handle, data);
    if (!fits)
        return TavikW_Result_MalformedReply;
    *received = length;
    return 1;
}

int32_t CVisionDevice::HandOut(const uint8_t* bytes, int32_t size, ImageBytes* image)
{
    image->bytes = new (std::nothrow) uint8_t[size_t(std::max(size, 1))];
    if (image->bytes == nullptr)
        return TavikW_Result_Failure;
    if (size > 0)
        std::memcpy(image->bytes, bytes, size_t(size));
    image->size = size;
    return 1;
}
