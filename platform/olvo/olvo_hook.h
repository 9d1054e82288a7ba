// Test hook of the stabilizer (internal, not exported from the shared library): records every call with
// its arguments, forces a call's result, and scripts the faces Olvo_Execute reports, frame by frame.
// Nothing is recorded until a test calls Reset, so a program's calls never pile up.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "olvo_api.h"

namespace olvo_hook {

struct Call {
    std::string name;
    std::vector<int32_t> args;  // handles and numbers as passed; pointers are left out
    bool operator==(const Call&) const = default;
};

std::vector<Call> Calls();
// Until Reset, the named function returns result without doing anything.
void ForceResult(const std::string& name, int32_t result);
// Each Olvo_Execute takes the next entry as the faces it reports, in place of its own tracking.
void ScriptFaces(const std::vector<std::vector<Olvo_FaceResult>>& frames);
// Forgets calls, forced results and the script, and records from now on.
void Reset();

// Called by the exports.
void Record(const char* name, std::vector<int32_t> args);
bool Forced(const char* name, int32_t* result);
bool NextScriptedFrame(std::vector<Olvo_FaceResult>* faces);

}  // namespace olvo_hook
