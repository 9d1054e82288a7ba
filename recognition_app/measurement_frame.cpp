/*
 * Reads and writes the image flag in the application's ini file, and runs one detection whose JPEG
 * is decoded and whose faces are stabilised into a MeasuredFrame.
 */
#include "measurement_frame.h"

#include "jpeg_converter.h"
#include "settings_file.h"

namespace {

const wchar_t kAppInfoFile[] = L".\\TillworkApp.ini";

}  // namespace

bool ReadImageFlag()
{
    // The starting value and GetIniInt's default are both 1, so a missing key fetches images.
    int32_t flag = 1;
    GetIniInt(L"AppInfo", L"ImageFlag", 1, kAppInfoFile, &flag);
    return flag == 1;
}

int32_t WriteImageFlag(bool fetch) { return SetIniInt(L"AppInfo", L"ImageFlag", kAppInfoFile, fetch ? 1 : 0); }

int32_t MeasureFrame(CVisionDevice& device, StabilizerBlock& block, bool fetchImage, MeasuredFrame* frame)
{
    uint8_t flags[TavikW_FlagCount] = {};
    // Face, face direction and recognition results are requested; every other flag stays zero.
    flags[TavikW_Flag_Face] = flags[TavikW_Flag_FaceDirection] = flags[TavikW_Flag_Recognition] = 1;
    CDetectionResult detection;
    ImageBytes image;
    const int32_t detected = device.ExecuteDetection(flags, fetchImage ? 0 : 2, &detection, &image);
    if (detected != 1) {
        // The image buffer is released on every path, failed detections included.
        delete[] image.bytes;
        return detected;
    }
    // Reset first, so a frame without an image, or one that fails to decode, carries no earlier
    // picture.
    frame->image = CImageData();
    if (image.bytes != nullptr)
        CJpegConverter::Decode(image.size, image.bytes, &frame->image);
    delete[] image.bytes;
    frame->faces.clear();
    return StabilizeFrame(block, detection, &frame->faces, nullptr);
}
