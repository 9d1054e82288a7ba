#pragma once
#include <cstdint>

#include "camera_records.h"
#include "tavikw_api.h"
#include "wide_string.h"

// The vision library handle of the camera manager with its image work buffer. Every operation answers
// 1 for success, 2000 + s when the camera refused with status s, else the vision library's result.
class CVisionDevice {
public:
    CVisionDevice();   // initialises the vision library and creates the handle (NULL when that fails)
    ~CVisionDevice();  // deletes the handle and finalises the library; the session ends with it
    CVisionDevice(const CVisionDevice&) = delete;
    CVisionDevice& operator=(const CVisionDevice&) = delete;

    // Connects and learns the camera's fast download and the library's interface generation.
    int32_t Connect(const char* cameraId, const char* accessToken);
    // The same for a camera on the local network, by address and camera password.
    int32_t LocalConnect(const char* address, const char* password);

    int32_t SetParameter(int32_t value);
    int32_t ExecuteDetection(const uint8_t flags[TavikW_FlagCount], int32_t skipImage, CDetectionResult* result,
                             ImageBytes* image);
    // Also 100 when the face was registered but its image could not be read (face[] then untouched).
    int32_t RegisterFace(int32_t userId, int32_t dataId, int32_t face[4], ImageBytes* image);
    int32_t SetUserName(int32_t userId, CWideString name);
    // registered[i] is 1 when the camera holds the user's face data item i (0..9).
    int32_t GetUserRegistration(int32_t userId, int32_t registered[10]);
    int32_t DeleteUserData(int32_t userId);
    // The user's face data items one by one (as the registration bits tell), so the user and its name
    // stay on the camera.
    int32_t DeleteFaces(int32_t userId);
    int32_t DeleteFace(int32_t userId, int32_t dataId);
    int32_t DeleteAllUsers();
    int32_t SaveAlbum();
    int32_t GetDetectionImage(ImageBytes* image);
    int32_t ReadFaceImage(const TavikW_FileInfo* file, ImageBytes* image);

    // Every version before 1.2 deletes a user's data item by item.
    static bool IsOldInterface(uint8_t major, uint8_t minor) { return major < 1 || (major == 1 && minor < 2); }

    TavikW_Handle* handle = nullptr;
    int32_t bufferSize = 0;
    uint8_t* buffer = nullptr;
    uint8_t fastDownload = 0;
    uint8_t oldInterface = 0;

private:
    int32_t LearnCamera();
    bool Grow(int32_t size);
    // The fast download of one file into the work buffer; *received is what the camera sent.
    int32_t DownloadFast(const char* name, int32_t nameLength, int32_t* received);
    static int32_t HandOut(const uint8_t* bytes, int32_t size, ImageBytes* image);
};
