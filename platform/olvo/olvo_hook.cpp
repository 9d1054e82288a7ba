/*
 * Keeps the test hook's state in one lazily built static with its own mutex, separate from the
 * exports' lock. The exports call Record and then Forced, and Olvo_Execute also calls
 * NextScriptedFrame. Tests change the state with ForceResult, ScriptFaces and Reset, and read it
 * with Calls.
 */
#include "olvo_hook.h"

#include <deque>
#include <map>
#include <mutex>

namespace olvo_hook {

namespace {

struct State {
    std::mutex lock;
    std::vector<Call> calls;
    std::map<std::string, int32_t> forced;
    std::deque<std::vector<Olvo_FaceResult>> script;
    // It stays false until the first Reset, so calls made before that are not kept.
    bool recording = false;
};

State& Hook()
{
    static State state;
    return state;
}

}  // namespace

std::vector<Call> Calls()
{
    std::lock_guard lock(Hook().lock);
    // The copy is taken under the lock, so a test can inspect it while the exports keep appending.
    return Hook().calls;
}

void ForceResult(const std::string& name, int32_t result)
{
    std::lock_guard lock(Hook().lock);
    Hook().forced[name] = result;
}

void ScriptFaces(const std::vector<std::vector<Olvo_FaceResult>>& frames)
{
    std::lock_guard lock(Hook().lock);
    // Any earlier script is replaced, not extended.
    Hook().script.assign(frames.begin(), frames.end());
}

void Reset()
{
    std::lock_guard lock(Hook().lock);
    Hook().calls.clear();
    Hook().forced.clear();
    Hook().script.clear();
    Hook().recording = true;
}

void Record(const char* name, std::vector<int32_t> args)
{
    std::lock_guard lock(Hook().lock);
    if (Hook().recording)
        Hook().calls.push_back(Call{name, std::move(args)});
}

bool Forced(const char* name, int32_t* result)
{
    std::lock_guard lock(Hook().lock);
    auto it = Hook().forced.find(name);
    if (it == Hook().forced.end())
        return false;
    *result = it->second;
    return true;
}

bool NextScriptedFrame(std::vector<Olvo_FaceResult>* faces)
{
    std::lock_guard lock(Hook().lock);
    if (Hook().script.empty())
        return false;
    *faces = std::move(Hook().script.front());
    Hook().script.pop_front();
    return true;
}

}  // namespace olvo_hook
