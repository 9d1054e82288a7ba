#pragma once
// The common frame of the exports that take a camera handle: argument line, mode check, argument
// checks, handle check, connection check, capability check, the one internal call and the mapping of its
// result. Each export describes itself with one qlx_rule and calls qlx_frame.
#include "qlx_handle.h"
#include "tarn_api.h"
#include "tarn_log.h"

#include <initializer_list>

// The one exception guard of the exports: each export's body is a function-try-block whose handler
// answers the export's failure result through qlx_caught, so nothing thrown inside the library (an
// allocation, a thread that cannot start) reaches a C caller.
void qlx_caught(const char* exportName) noexcept;
template <class Result>
Result qlx_caught(const char* exportName, Result failure) noexcept
{
    qlx_caught(exportName);
    return failure;
}

constexpr uint32_t qlx_passes(std::initializer_list<int32_t> codes)
{
    uint32_t bits = 0;
    for (int32_t code : codes)
        bits |= 1u << code;
    return bits;
}

struct qlx_rule {
    const char* name;        // the export
    const char* operation;   // the internal call, for the result line
    uint32_t passes;         // results besides 1 that reach the caller unchanged
    bool local = false;      // needs the local mode
    bool connection = true;  // needs a connected session
    int32_t capabilityItem = -1;
    const char* capabilityLine = nullptr;
    int32_t notFoundBecomes = QLX_Result_ConnectionLost;  // what 7 becomes, unless 7 passes
};

// 1 stays, the passes stay, 7 becomes the rule's notFoundBecomes, every other code 8.
QLX_Result qlx_map_result(const qlx_rule& rule, int32_t internal);

// Outcome of an export's argument checks: no line when they hold, else the line to log ("%s ..." with
// the export name, and value where the line shows one).
struct qlx_check {
    const char* line = nullptr;
    int32_t value = 0;
    qlx_check(const char* failureLine = nullptr, int32_t shownValue = 0) : line(failureLine), value(shownValue) {}
};

// Steps 1 to 6 on a handle the caller holds (an empty hold: an invalid handle); QLX_Result_Success when the
// call may go ahead.
QLX_Result qlx_frame_checks(const qlx_rule& rule, QLX_CameraHandle handle, const qlx_hold& held,
                            qlx_check argumentFailure);

// call(handle) returns the internal result; it applies the export's success effect itself. The handle
// is held for the whole call.
template <class Call>
QLX_Result qlx_frame(const qlx_rule& rule, QLX_CameraHandle handle, qlx_check argumentFailure, Call&& call)
{
    qlx_hold held(handle);
    QLX_Result r = qlx_frame_checks(rule, handle, held, argumentFailure);
    if (r != QLX_Result_Success)
        return r;
    int32_t internal = call(handle);
    tarn_log_print(1, "libqlx", "%s %s result[%d]\n", rule.name, rule.operation, internal);
    return qlx_map_result(rule, internal);
}

// Argument-check line of most exports.
constexpr const char* QLX_BAD_PARAMETER = "%s Failed Check Paramater.\n";
