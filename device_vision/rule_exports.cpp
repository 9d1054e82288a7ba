// Schedules, time rules and event rules: records checked whole, packed, sent, and read back with the
// files they refer to looked up.
#include "file_transfer.h"
#include "rule_codec.h"

#include <cstring>

using namespace tavikw;

namespace {

// The status that marks a single file lookup as refused without ending the run; FileLookups
// carries it into the export's final status.
constexpr uint8_t lookupGoneStatus = 223;

// Looks up the files at the given record indices. A lookup the camera refuses with 223 leaves its file
// empty and the others go on; the run then ends with status 223. Any other failure ends it at once.
class FileLookups {
public:
    explicit FileLookups(VisionCall& call) : call_(call) {}

    // Each entry of files is the start of a 12-int32 TavikW_FileInfo in record: the id is read
    // from at+11, then the name is copied over the front and the size is stored at at+10. For a
    // file starting at 20, the id comes from record[31], the name lands at record[20] onward and
    // the size at record[30]. Answers the first stopping result, else success.
    TavikW_Result run(int32_t* record, const std::vector<int>& files)
    {
        for (int at : files) {
            char name[fileNameField];
            int32_t size = 0;
            const TavikW_Result r = tavikw_lookup_file(call_, record[at + fileIdOffset], name, &size);
            std::memcpy(record + at, name, sizeof name);
            record[at + fileSizeOffset] = size;
            // Success with status 223 refuses this file only: the refusal is remembered and the
            // next file is still looked up.
            if (r == TavikW_Result_Success && *call_.status() == lookupGoneStatus) {
                sawGone_ = true;
                continue;
            }
            // Any other result that Accepted rejects stops the run. If the status reads 0 while an
            // earlier file was refused, 223 is put back so that refusal is not lost.
            if (!Accepted(r, call_.status())) {
                stopped_ = true;
                if (*call_.status() == 0 && sawGone_)
                    *call_.status() = lookupGoneStatus;
                return r;
            }
        }
        return TavikW_Result_Success;
    }

    // Exports test this to skip finish, which would overwrite the status that the stopping failure
    // left.
    bool stopped() const { return stopped_; }

    // The status an export ends with after all its lookups ran.
    void finish() const { *call_.status() = sawGone_ ? lookupGoneStatus : 0; }

private:
    VisionCall& call_;
    bool sawGone_ = false;
    bool stopped_ = false;
};

bool ZeroOrOne(int32_t v) { return v == 0 || v == 1; }

}  // namespace

extern "C" {

// All checks come before the call is built, so a refused argument sends nothing. The payload is
// the timer entry index (timers only), the enable byte, then the fields, or as many zero bytes
// when disabling, so both requests have the same length.
TavikW_Result TavikW_SetSchedule(TavikW_Handle* handle, int32_t kind, int32_t enable, const int32_t* schedule,
                                 uint8_t* status)
try {
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!ZeroOrOne(enable) || !schedule || !ZeroOrOne(kind))
        return TavikW_Result_BadArgument;
    if (kind == TimerEntry && (schedule[0] < 0 || schedule[0] > lastTimerEntry))
        return TavikW_Result_BadArgument;
    if (enable && !ValidSchedule(schedule, kind))
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    LeWriter w = call.payload();
    if (kind == TimerEntry)
        w.u8(static_cast<uint32_t>(schedule[0]));
    w.u8(static_cast<uint32_t>(enable));
    const std::vector<Field>& fields = ScheduleFields(kind);
    if (enable)
        PutFields(w, schedule, fields);
    else
        w.zeros(static_cast<size_t>(WireSize(fields)));
    return call.set(kind == TimerEntry ? setTimerCode : setIntervalCode, w);
} catch (...) {
    return TavikW_Result_Failure;
}

// For timers, schedule[0] is read as the entry index before the reply is unpacked into the same
// array; enable and schedule change only when the call is accepted.
TavikW_Result TavikW_GetSchedule(TavikW_Handle* handle, int32_t kind, int32_t* enable, int32_t* schedule,
                                 uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!enable || !schedule || !ZeroOrOne(kind))
        return TavikW_Result_BadArgument;
    if (kind == TimerEntry && (schedule[0] < 0 || schedule[0] > lastTimerEntry))
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    LeWriter w = call.payload();
    if (kind == TimerEntry)
        w.u8(static_cast<uint32_t>(schedule[0]));
    const std::vector<Field>& fields = ScheduleFields(kind);
    LeReader reply(nullptr, 0);
    r = call.get(kind == TimerEntry ? getTimerCode : getIntervalCode, w, 1 + WireSize(fields), reply);
    if (!Accepted(r, status))
        return r;
    *enable = reply.u8();
    ReadFields(reply, schedule, fields);
    return r;
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetTimeRule(TavikW_Handle* handle, int32_t ruleIndex, int32_t enable, const int32_t* rule,
                                 uint8_t* status)
try {
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (ruleIndex < 0 || ruleIndex > lastTimeRule || !ZeroOrOne(enable) || !rule)
        return TavikW_Result_BadArgument;
    if (enable && !ValidTimeRule(rule))
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    LeWriter w = call.payload();
    w.u8(static_cast<uint32_t>(ruleIndex)).u8(static_cast<uint32_t>(enable));
    if (enable)
        PutFields(w, rule, TimeRuleFields());
    else
        w.zeros(static_cast<size_t>(WireSize(TimeRuleFields())));
    return call.set(setTimeRuleCode, w);
} catch (...) {
    return TavikW_Result_Failure;
}

// Checks the handle first (20), then the pointers (2), and clears the status only once it is known
// to be non-null.
TavikW_Result TavikW_GetTimeRule(TavikW_Handle* handle, int32_t ruleIndex, int32_t* enable, int32_t* rule,
                                 uint8_t* status)
try {
    if (!ValidHandle(handle))
        return TavikW_Result_BadHandle;
    if (!enable || !rule || !status)
        return TavikW_Result_BadArgument;
    *status = 0;
    // The unsigned cast turns a negative index into a huge one, so one comparison rejects both
    // ends: -1 becomes 4294967295, which is above 2.
    if (static_cast<uint32_t>(ruleIndex) > lastTimeRule)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    LeReader reply(nullptr, 0);
    TavikW_Result r = call.get(getTimeRuleCode, call.payload().u8(static_cast<uint32_t>(ruleIndex)),
                               1 + WireSize(TimeRuleFields()), reply);
    if (!Accepted(r, status))
        return r;
    *enable = reply.u8();
    ReadFields(reply, rule, TimeRuleFields());
    // File ids arrive in the reply, so the lookups can run only after ReadFields.
    FileLookups lookups(call);
    r = lookups.run(rule, TimeRuleFiles());
    // If a lookup stopped the run, its status stays; otherwise finish sets 0, or 223 when some
    // file was refused.
    if (!lookups.stopped())
        lookups.finish();
    return r;
} catch (...) {
    return TavikW_Result_Failure;
}

// Sends one set command per step, each prefixed by the area index for type 1. Enabling sends step
// 1 with the enable byte and steps 2 to 5 with their fields; disabling sends step 1 alone and
// neither checks nor sends the body. The first refused step returns, and the earlier steps stay
// sent.
TavikW_Result TavikW_SetEventRule(TavikW_Handle* handle, int32_t type, int32_t enable, const TavikW_EventRuleArg* arg,
                                  uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!arg || !arg->body || static_cast<uint32_t>(type) > lastRuleType || !ZeroOrOne(enable))
        return TavikW_Result_BadArgument;
    const int32_t* body = arg->body;
    if (enable && ((type == 1 && static_cast<uint32_t>(arg->areaIndex) > lastArea) || !ValidEventRuleBody(body, type)))
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    const int lastStep = enable ? StepUserLists : StepEnable;
    for (int step = StepEnable; step <= lastStep; ++step) {
        LeWriter w = call.payload();
        if (type == 1)
            w.u8(static_cast<uint32_t>(arg->areaIndex));
        if (step == StepEnable)
            w.u8(static_cast<uint32_t>(enable));
        else
            PutFields(w, body, EventRuleFields(type, step));
        r = call.set(EventRuleSetCode(type, step), w);
        if (!Accepted(r, status))
            return r;
    }
    return r;
} catch (...) {
    return TavikW_Result_Failure;
}

// Fetches steps 1 to 5 in order. Step 1's reply is the single enable byte; steps 2 to 5 unpack
// into body through their field lists. One FileLookups serves steps 4 and 5, so a file refused in
// step 4 still yields 223 at the end.
TavikW_Result TavikW_GetEventRule(TavikW_Handle* handle, int32_t type, int32_t* enable, TavikW_EventRuleArg* arg,
                                  uint8_t* status)
try {
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!arg || !arg->body || !enable || static_cast<uint32_t>(type) > lastRuleType)
        return TavikW_Result_BadArgument;
    // Every request carries the area index, so it is checked on every call.
    if (type == 1 && static_cast<uint32_t>(arg->areaIndex) > lastArea)
        return TavikW_Result_BadArgument;
    int32_t* body = arg->body;
    VisionCall call(handle, status);
    FileLookups lookups(call);
    for (int step = StepEnable; step <= StepUserLists; ++step) {
        LeWriter w = call.payload();
        if (type == 1)
            w.u8(static_cast<uint32_t>(arg->areaIndex));
        const int32_t size = step == StepEnable ? 1 : WireSize(EventRuleFields(type, step));
        LeReader reply(nullptr, 0);
        r = call.get(EventRuleGetCode(type, step), w, size, reply);
        if (!Accepted(r, status))
            return r;
        if (step == StepEnable) {
            *enable = reply.u8();
            continue;
        }
        ReadFields(reply, body, EventRuleFields(type, step));
        if (step >= StepActions) {
            r = lookups.run(body, EventRuleFiles(type, step));
            // A stopping lookup returns at once, skipping the later steps and finish.
            if (lookups.stopped())
                return r;
        }
    }
    // Reached only if no lookup stopped: the status becomes 0, or 223 if any file of steps 4 and 5
    // was refused.
    lookups.finish();
    return r;
} catch (...) {
    return TavikW_Result_Failure;
}

}  // extern "C"
