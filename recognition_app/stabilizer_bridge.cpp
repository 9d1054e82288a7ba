/*
 * Connects the measurement code to the stabilizer library through a heap block that holds the
 * library handle and its result buffers. CreateStabilizer makes the handle and pushes the mode's
 * stored settings through both parameter chains. For each frame, StabilizeFrame builds the
 * library's input from a camera detection, feeds and executes it, then copies faces and bodies
 * from the block's buffers into the caller's vectors. A block from CreateStabilizer is released
 * with DeleteStabilizer.
 */
#include "stabilizer_bridge.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps a count reported by the library inside the block's buffers: -3 gives 0, and anything above
// Olvo_MaxObjects gives Olvo_MaxObjects.
int32_t Bounded(int32_t count) { return std::clamp(count, 0, int32_t(Olvo_MaxObjects)); }

// Copies elements [first, first + n) of the camera's face record into the library's.
void CopyElements(const TavikW_FaceResult& from, Olvo_FaceInput* to, size_t first, size_t n)
{
    // Equal sizes let one int32_t index address the same element in both records; callers keep
    // first + n within the record.
    static_assert(sizeof(TavikW_FaceResult) == sizeof(Olvo_FaceInput));
    std::memcpy(reinterpret_cast<int32_t*>(to) + first, reinterpret_cast<const int32_t*>(&from) + first,
                n * sizeof(int32_t));
}

}  // namespace

StabilizerBlock* CreateStabilizer(int32_t mode)
{
    auto* block = new StabilizerBlock;
    block->handle = Olvo_CreateHandle(kStabilizerFunctions);
    // The settings are read from the file at creation, and the chains' results are not checked, so
    // creation goes on past a refused value.
    const SettingRecord settings = ReadSettingRecord(mode);
    ApplyTrackingChain(*block, settings);
    ApplyRecognitionChain(*block, settings);
    return block;
}

void DeleteStabilizer(StabilizerBlock* block)
{
    if (block == nullptr)
        return;
    if (block->handle != 0)
        Olvo_DeleteHandle(block->handle);
    delete block;
}

void ClearStabilizer(StabilizerBlock* block) { Olvo_Clear(block->handle); }

int32_t ApplyTrackingChain(const StabilizerBlock& block, const SettingRecord& settings)
{
    int32_t result = Olvo_SetRetryCount(block.handle, settings.detection.retryCount);
    return result != 0 ? result : Olvo_SetTrackingParameters(block.handle, 0, 0);
}

int32_t ApplyRecognitionChain(const StabilizerBlock& block, const SettingRecord& settings)
{
    const StabilizerSettings& s = settings.stabilizer;
    int32_t result = Olvo_SetFrConfidence(block.handle, s.confidence);
    if (result == 0)
        result = Olvo_SetFrAngle(block.handle, s.upDownAngle.min, s.upDownAngle.max, s.leftRightAngle.min,
                                 s.leftRightAngle.max);
    // For example, if the angle window returns 5, the frame count and ratio are never sent and 5
    // is returned.
    if (result == 0)
        result = Olvo_SetFrFrameCount(block.handle, s.frameCount);
    if (result == 0)
        result = Olvo_SetFrRatio(block.handle, s.ratio);
    return result;
}

// The frame is zeroed first, so bodies without the body flag, and every face part whose flag is
// off, stay zero.
void BuildFrameInput(const CDetectionResult& detection, Olvo_FrameInput* frame)
{
    *frame = Olvo_FrameInput{};
    const uint8_t* flags = detection.flags;
    if (flags[TavikW_Flag_Body] != 0) {
        frame->bodyCount = int32_t(std::min(detection.bodies.size(), size_t(Olvo_MaxObjects)));
        for (int32_t i = 0; i < frame->bodyCount; ++i) {
            const TavikW_ObjectResult& b = detection.bodies[i];
            frame->bodies[i] = Olvo_BodyInput{b.x, b.y, b.size, b.confidence};
        }
    }
    frame->faceCount = int32_t(std::min(detection.faces.size(), size_t(Olvo_MaxObjects)));
    // The parts of a face record and the flag that asks for each.
    struct Part {
        int flag;
        size_t first, count;
    };
    // Element ranges of a face record. With only the face and age flags set, elements 0 to 3 and 8
    // to 9 are copied, and 4 to 7 stay zero.
    const Part parts[] = {{TavikW_Flag_Face, 0, 4},
                          {TavikW_Flag_FaceDirection, 4, 4},
                          {TavikW_Flag_Age, 8, 2},
                          {TavikW_Flag_Gender, 10, 2},
                          {TavikW_Flag_Recognition, 22, 2}};
    for (int32_t i = 0; i < frame->faceCount; ++i)
        for (const Part& part : parts)
            if (flags[part.flag] != 0)
                CopyElements(detection.faces[i], &frame->faces[i], part.first, part.count);
}

int32_t StabilizeFrame(StabilizerBlock& block, const CDetectionResult& detection, std::vector<StabilizedFace>* faces,
                       std::vector<StabilizedBody>* bodies)
{
    Olvo_FrameInput frame;
    BuildFrameInput(detection, &frame);
    int32_t result = Olvo_SetFrameResult(block.handle, &frame);
    if (result == 0)
        result = Olvo_Execute(block.handle);
    // A refusal of the frame or of its execution returns before either vector is touched.
    if (result != 0)
        return result;
    // Results are appended to what the vectors already held. A failed body fetch returns after the
    // faces have already been appended.
    if (faces != nullptr) {
        int32_t n = 0;
        result = Olvo_GetFaces(block.handle, &n, block.faces);
        if (result != 0)
            return result;
        for (int32_t i = 0; i < Bounded(n); ++i) {
            const int32_t* e = block.faces[i].element;
            // Age before its status here; the library keeps the status first.
            faces->push_back(StabilizedFace{e[1], e[2], e[3], e[4], e[13], e[11], e[16], e[14], e[29], e[27]});
        }
    }
    if (bodies != nullptr) {
        int32_t m = 0;
        result = Olvo_GetBodies(block.handle, &m, block.bodies);
        if (result != 0)
            return result;
        for (int32_t i = 0; i < Bounded(m); ++i) {
            const int32_t* e = block.bodies[i].element;
            bodies->push_back(StabilizedBody{e[1], e[2], e[3], e[4]});
        }
    }
    return 0;
}
