// The exports over a table of handles. A handle is its slot's index + 1; a slot is reused only after
// its handle was deleted. One lock guards the table and every handle's state.
#include <algorithm>
#include <memory>
#include <mutex>

#include "olvo_api.h"
#include "olvo_hook.h"
#include "olvo_tracker.h"

namespace {

// Valid handles run from 1 to 64. A handle of 0 never names a slot, and it is what
// Olvo_CreateHandle returns once every slot is taken.
constexpr size_t kMaxHandles = 64;

// Faces and bodies each have their own tracker, and the setters write the same parameter values
// into both. frame holds the input from Olvo_SetFrameResult until the next Olvo_Execute uses it
// and clears it.
struct HandleState {
    int32_t functionMask = 0;
    olvo::Tracker faces;
    olvo::Tracker bodies;
    Olvo_FrameInput frame{};
    bool scripted = false;
    std::vector<Olvo_FaceResult> scriptedFaces;
};

// WithHandle holds this lock for the whole body, so no body may take it again. Olvo_CreateHandle
// takes it directly.
std::mutex g_lock;
std::unique_ptr<HandleState> g_handles[kMaxHandles];

HandleState* Find(Olvo_Handle handle)
{
    // The upper check keeps handle 65 and above from indexing past the array. For example, handle
    // 3 maps to slot 2. A deleted slot holds null, so a stale handle also yields nullptr.
    if (handle == 0 || handle > kMaxHandles)
        return nullptr;
    return g_handles[handle - 1].get();
}

// Runs body(state) on a live handle after recording the call and honouring a forced result.
template <typename Body>
int32_t WithHandle(const char* name, Olvo_Handle handle, std::vector<int32_t> args, Body body)
{
    // The handle goes first, so Olvo_SetRetryCount(5, 2) is recorded as {5, 2} and Olvo_Execute(5)
    // as {5}.
    args.insert(args.begin(), int32_t(handle));
    olvo_hook::Record(name, std::move(args));
    int32_t forced = 0;
    // A forced result returns before the lock and the handle check. Even an unknown handle gets
    // the forced value, and no state changes.
    if (olvo_hook::Forced(name, &forced))
        return forced;
    std::lock_guard lock(g_lock);
    HandleState* state = Find(handle);
    // The body runs only on a live handle and only while the lock is held.
    return state == nullptr ? Olvo_ErrorHandle : body(*state);
}

// Both bounds are inclusive.
bool Within(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

// A setter of one parameter inside its range.
int32_t SetParameter(const char* name, Olvo_Handle handle, int32_t value, int32_t low, int32_t high,
                     int32_t olvo::Parameters::*field)
{
    // The value is recorded even when it is out of range. A rejected value leaves both trackers
    // unchanged. The member pointer picks the field, so each one-parameter setter is a single
    // call.
    return WithHandle(name, handle, {value}, [&](HandleState& s) {
        if (!Within(value, low, high))
            return int32_t(Olvo_ErrorParameter);
        s.faces.parameters.*field = value;
        s.bodies.parameters.*field = value;
        return int32_t(Olvo_Ok);
    });
}

}  // namespace

Olvo_Handle Olvo_CreateHandle(int32_t functionMask)
{
    // This call is recorded, but Forced is not consulted here, so ForceResult cannot change what
    // it returns.
    olvo_hook::Record("Olvo_CreateHandle", {functionMask});
    std::lock_guard lock(g_lock);
    // The lowest free slot wins. With handles 1 and 3 live and 2 deleted, the next create returns
    // 2.
    for (size_t i = 0; i < kMaxHandles; ++i) {
        if (g_handles[i] == nullptr) {
            g_handles[i] = std::make_unique<HandleState>();
            g_handles[i]->functionMask = functionMask;
            return Olvo_Handle(i + 1);
        }
    }
    return 0;
}

int32_t Olvo_DeleteHandle(Olvo_Handle handle)
{
    return WithHandle("Olvo_DeleteHandle", handle, {}, [&](HandleState&) {
        // The slot is freed under the lock. Later calls with this handle get Olvo_ErrorHandle
        // until Olvo_CreateHandle hands out the same number again.
        g_handles[handle - 1].reset();
        return int32_t(Olvo_Ok);
    });
}

int32_t Olvo_Clear(Olvo_Handle handle)
{
    return WithHandle("Olvo_Clear", handle, {}, [](HandleState& s) {
        // Only the tracks are dropped. Parameters, the pending frame and each tracker's next track
        // id are kept, so new tracks continue the numbering.
        s.faces.Clear();
        s.bodies.Clear();
        return int32_t(Olvo_Ok);
    });
}

int32_t Olvo_SetFrameResult(Olvo_Handle handle, const Olvo_FrameInput* frame)
{
    return WithHandle("Olvo_SetFrameResult", handle, {}, [&](HandleState& s) {
        // Both counts must lie within 0..Olvo_MaxObjects inclusive. The frame is copied by value,
        // so the caller's struct may be reused after the call.
        if (frame == nullptr || !Within(frame->bodyCount, 0, Olvo_MaxObjects) ||
            !Within(frame->faceCount, 0, Olvo_MaxObjects))
            return int32_t(Olvo_ErrorParameter);
        s.frame = *frame;
        return int32_t(Olvo_Ok);
    });
}

int32_t Olvo_Execute(Olvo_Handle handle)
{
    return WithHandle("Olvo_Execute", handle, {}, [](HandleState& s) {
        // A scripted frame is taken from the script, but tracking below still runs on the real
        // input, so the tracks stay current while the script is shown. An empty script sets
        // scripted back to false.
        s.scripted = olvo_hook::NextScriptedFrame(&s.scriptedFaces);
        std::vector<olvo::Detection> faces, bodies;
        for (int32_t i = 0; i < s.frame.faceCount; ++i) {
            const Olvo_FaceInput& f = s.frame.faces[i];
            // Entries with zero or negative size are skipped. A face detection points into
            // s.frame, so Settle reads s.frame during the Update calls, before it is cleared.
            if (f.size > 0)
                faces.push_back({f.x, f.y, f.size, f.confidence, &f});
        }
        for (int32_t i = 0; i < s.frame.bodyCount; ++i) {
            const Olvo_BodyInput& b = s.frame.bodies[i];
            if (b.size > 0)
                bodies.push_back({b.x, b.y, b.size, b.confidence, nullptr});
        }
        s.faces.Update(faces);
        s.bodies.Update(bodies);
        // A second Olvo_Execute without a new Olvo_SetFrameResult sees no detections and counts a
        // miss for every track.
        s.frame = Olvo_FrameInput{};
        return int32_t(Olvo_Ok);
    });
}

int32_t Olvo_GetFaces(Olvo_Handle handle, int32_t* count, Olvo_FaceResult faces[Olvo_MaxObjects])
{
    return WithHandle("Olvo_GetFaces", handle, {}, [&](HandleState& s) {
        if (count == nullptr || faces == nullptr)
            return int32_t(Olvo_ErrorParameter);
        // Scripted faces are returned as given, capped at Olvo_MaxObjects.
        if (s.scripted) {
            *count = int32_t(std::min(s.scriptedFaces.size(), size_t(Olvo_MaxObjects)));
            std::copy_n(s.scriptedFaces.begin(), *count, faces);
            return int32_t(Olvo_Ok);
        }
        const auto& tracks = s.faces.Tracks();
        *count = int32_t(std::min(tracks.size(), size_t(Olvo_MaxObjects)));
        for (int32_t i = 0; i < *count; ++i)
            olvo::FillFace(tracks[i], i, s.faces.parameters.frFrameCount, &faces[i]);
        return int32_t(Olvo_Ok);
    });
}

int32_t Olvo_GetBodies(Olvo_Handle handle, int32_t* count, Olvo_BodyResult bodies[Olvo_MaxObjects])
{
    return WithHandle("Olvo_GetBodies", handle, {}, [&](HandleState& s) {
        if (count == nullptr || bodies == nullptr)
            return int32_t(Olvo_ErrorParameter);
        const auto& tracks = s.bodies.Tracks();
        *count = int32_t(std::min(tracks.size(), size_t(Olvo_MaxObjects)));
        for (int32_t i = 0; i < *count; ++i)
            olvo::FillBody(tracks[i], i, &bodies[i]);
        return int32_t(Olvo_Ok);
    });
}

int32_t Olvo_SetRetryCount(Olvo_Handle handle, int32_t retryCount)
{
    // The accepted range is 0..300 missed frames.
    return SetParameter("Olvo_SetRetryCount", handle, retryCount, 0, 300, &olvo::Parameters::retryCount);
}

int32_t Olvo_SetTrackingParameters(Olvo_Handle handle, int32_t distancePercent, int32_t sizePercent)
{
    return WithHandle("Olvo_SetTrackingParameters", handle, {distancePercent, sizePercent}, [&](HandleState& s) {
        // Zero is accepted and stands for 50. For example, (0, 120) sets distance 50 and size 120.
        if (!Within(distancePercent, 0, 1000) || !Within(sizePercent, 0, 1000))
            return int32_t(Olvo_ErrorParameter);
        for (olvo::Tracker* t : {&s.faces, &s.bodies}) {
            t->parameters.distancePercent = distancePercent == 0 ? 50 : distancePercent;
            t->parameters.sizePercent = sizePercent == 0 ? 50 : sizePercent;
        }
        return int32_t(Olvo_Ok);
    });
}

int32_t Olvo_SetFrConfidence(Olvo_Handle handle, int32_t confidence)
{
    return SetParameter("Olvo_SetFrConfidence", handle, confidence, 0, 1000, &olvo::Parameters::frConfidence);
}

int32_t Olvo_SetFrAngle(Olvo_Handle handle, int32_t upDownMin, int32_t upDownMax, int32_t leftRightMin,
                        int32_t leftRightMax)
{
    return WithHandle("Olvo_SetFrAngle", handle, {upDownMin, upDownMax, leftRightMin, leftRightMax},
                      [&](HandleState& s) {
                          // Each maximum must be at least its minimum, so (10, 9, ...) is refused
                          // while (10, 10, ...) is accepted.
                          if (!Within(upDownMin, -90, 90) || !Within(upDownMax, upDownMin, 90) ||
                              !Within(leftRightMin, -90, 90) || !Within(leftRightMax, leftRightMin, 90))
                              return int32_t(Olvo_ErrorParameter);
                          for (olvo::Tracker* t : {&s.faces, &s.bodies}) {
                              t->parameters.upDownMin = upDownMin;
                              t->parameters.upDownMax = upDownMax;
                              t->parameters.leftRightMin = leftRightMin;
                              t->parameters.leftRightMax = leftRightMax;
                          }
                          return int32_t(Olvo_Ok);
                      });
}

int32_t Olvo_SetFrFrameCount(Olvo_Handle handle, int32_t frameCount)
{
    // The range is 1..20, so the vote window never has size zero.
    return SetParameter("Olvo_SetFrFrameCount", handle, frameCount, 1, 20, &olvo::Parameters::frFrameCount);
}

int32_t Olvo_SetFrRatio(Olvo_Handle handle, int32_t ratio)
{
    // The range is 0..100 percent. At 0, any full window settles on its most common vote.
    return SetParameter("Olvo_SetFrRatio", handle, ratio, 0, 100, &olvo::Parameters::frRatio);
}
