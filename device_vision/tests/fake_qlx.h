#pragma once
// A link-level stand-in for the camera link library, for the pass-through exports' own rules: it records
// each call and answers a scripted result, so tests see which calls were made and how results map.
#include "qlx_api.h"

#include <string>
#include <vector>

namespace fake_qlx {

struct Call {
    std::string name;
    QLX_CameraHandle camera;
};

// Calls made since the last reset.
std::vector<Call>& Calls();
// What every camera link call answers from now on (QLX_Result, or the count for
// QLX_IsSupportDownloadFileFast), and the texts the text getters give (NULL for none).
void Answer(int32_t result);
void Texts(const char* version, const char* mac, const char* firmware);
// The storage the camera reports, and the motion regions it gives back.
void Storage(const QLX_StorageInfo& info);
void Regions(const std::vector<QLX_MotionRegion>& regions);
// The regions the last QLX_EnableMotionDetection was given.
const std::vector<QLX_MotionRegion>& RegionsSent();
void Reset();

}  // namespace fake_qlx
