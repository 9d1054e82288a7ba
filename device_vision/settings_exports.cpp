// The detector settings and the vision unit's parameter and switch.
#include "settings_codec.h"
#include "vision_call.h"

using namespace tavikw;

namespace {

// A setting record: checked and packed by put, sent with a set command.
template <typename Record>
TavikW_Result SetRecord(TavikW_Handle* handle, const Record* value, uint8_t* status, uint8_t code,
                        TavikW_Result (*put)(LeWriter&, const Record&))
{
    // Runs the handle and null checks, then lets put validate and write; a record that put refuses
    // answers 2, and no command is sent.
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!value)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    LeWriter w = call.payload();
    if (put(w, *value) != TavikW_Result_Success)
        return TavikW_Result_BadArgument;
    return call.set(code, w);
}

// A setting record read with a get command of size bytes; the record changes only on success.
template <typename Record>
TavikW_Result GetRecord(TavikW_Handle* handle, Record* value, uint8_t* status, uint8_t code, int32_t size,
                        void (*read)(LeReader&, Record&))
{
    // The request carries no payload and the reply is expected to be size bytes; value is written
    // only when Accepted holds, so a refused call leaves the caller's record as it was.
    TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!value)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    LeReader reply(nullptr, 0);
    r = call.get(code, call.payload(), size, reply);
    if (Accepted(r, status))
        read(reply, *value);
    return r;
}

// Single-value packers: the parameter travels as a 4-byte int32 and the switch as one byte.
void PutParameter(LeWriter& w, int32_t v) { w.i32(v); }
void PutSwitch(LeWriter& w, int32_t v) { w.u8(static_cast<uint32_t>(v)); }
void ReadParameter(LeReader& r, int32_t& v) { v = r.i32(); }
void ReadSwitch(LeReader& r, int32_t& v) { v = r.u8(); }

// The caller judges the value and passes the verdict as valid, so one helper serves every
// single-value setter; the verdict is acted on only after the handle and status checks.
TavikW_Result SetValue(TavikW_Handle* handle, int32_t value, bool valid, uint8_t* status, uint8_t code,
                       void (*put)(LeWriter&, int32_t))
{
    const TavikW_Result r = CheckHandleAndStatus(handle, status);
    if (r != TavikW_Result_Success)
        return r;
    if (!valid)
        return TavikW_Result_BadArgument;
    VisionCall call(handle, status);
    LeWriter w = call.payload();
    put(w, value);
    return call.set(code, w);
}

}  // namespace

extern "C" {

// Each export catches every exception and answers 8, so no exception crosses the C boundary.
TavikW_Result TavikW_SetThresholds(TavikW_Handle* handle, const TavikW_Thresholds* value, uint8_t* status)
try {
    return SetRecord(handle, value, status, setThresholdsCode, &PutThresholds);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetThresholds(TavikW_Handle* handle, TavikW_Thresholds* value, uint8_t* status)
try {
    return GetRecord(handle, value, status, getThresholdsCode, thresholdsWireSize, &ReadThresholds);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetSizeRanges(TavikW_Handle* handle, const TavikW_SizeRanges* value, uint8_t* status)
try {
    return SetRecord(handle, value, status, setSizeRangesCode, &PutSizeRanges);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetSizeRanges(TavikW_Handle* handle, TavikW_SizeRanges* value, uint8_t* status)
try {
    // GetRecord reads the 16 bytes back in the order PutSizeRanges wrote them.
    return GetRecord(handle, value, status, getSizeRangesCode, sizeRangesWireSize, &ReadSizeRanges);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetAngles(TavikW_Handle* handle, const TavikW_Angles* value, uint8_t* status)
try {
    return SetRecord(handle, value, status, setAnglesCode, &PutAngles);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetAngles(TavikW_Handle* handle, TavikW_Angles* value, uint8_t* status)
try {
    return GetRecord(handle, value, status, getAnglesCode, anglesWireSize, &ReadAngles);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetParameter(TavikW_Handle* handle, int32_t value, uint8_t* status)
try {
    // Any value from -1 upward is accepted.
    return SetValue(handle, value, value >= -1, status, setParameterCode, &PutParameter);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetParameter(TavikW_Handle* handle, int32_t* value, uint8_t* status)
try {
    // Four bytes, matching the int32 that ReadParameter takes.
    return GetRecord(handle, value, status, getParameterCode, 4, &ReadParameter);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_SetSwitch(TavikW_Handle* handle, int32_t value, uint8_t* status)
try {
    // Only 0 and 1 pass; the byte written is the value itself.
    return SetValue(handle, value, value == 0 || value == 1, status, setSwitchCode, &PutSwitch);
} catch (...) {
    return TavikW_Result_Failure;
}

TavikW_Result TavikW_GetSwitch(TavikW_Handle* handle, int32_t* value, uint8_t* status)
try {
    // One byte, read back unsigned.
    return GetRecord(handle, value, status, getSwitchCode, 1, &ReadSwitch);
} catch (...) {
    return TavikW_Result_Failure;
}

}  // extern "C"
