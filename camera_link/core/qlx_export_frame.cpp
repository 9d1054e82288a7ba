/*
 * Holds the out-of-line parts of the export frame: the exception reporter used by each export's
 * handler, the mapping of internal results, and the ordered checks run before an internal call.
 */
#include "qlx_export_frame.h"

#include <exception>

void qlx_caught(const char* exportName) noexcept
{
    try {
        // Rethrows the exception being handled, so this may only run inside a catch handler; with
        // none active the rethrow calls std::terminate.
        throw;
    } catch (const std::exception& e) {
        tarn_log_print(4, "libqlx", "%s exception [%s]\n", exportName, e.what());
    } catch (...) {
        tarn_log_print(4, "libqlx", "%s exception\n", exportName);
    }
}

QLX_Result qlx_map_result(const qlx_rule& rule, int32_t internal)
{
    if (internal == QLX_Result_Success)
        return QLX_Result_Success;
    // With passes = qlx_passes({2, 6}), an internal 6 is returned unchanged and 3 becomes Failure;
    // codes outside 0 to 31 never test the mask.
    if (internal >= 0 && internal < 32 && (rule.passes & (1u << internal)))
        return internal;
    if (internal == QLX_Result_NotFound)
        return rule.notFoundBecomes;
    return QLX_Result_Failure;
}

QLX_Result qlx_frame_checks(const qlx_rule& rule, QLX_CameraHandle handle, const qlx_hold& held,
                            qlx_check argumentFailure)
{
    tarn_log_print(1, "libqlx", "%s cameraHandle[%p]\n", rule.name, static_cast<void*>(handle));
    // The checks run in this fixed order, so an uninitialized library is reported before bad
    // arguments, and bad arguments before an invalid handle.
    if (rule.local ? !tarn_isLocalInitialized() : !tarn_isInitialized()) {
        tarn_log_print(4, "libqlx", "%s SDK Not Initialize yet.\n", rule.name);
        return QLX_Result_NotInitialized;
    }
    if (argumentFailure.line) {
        tarn_log_print(4, "libqlx", argumentFailure.line, rule.name, argumentFailure.value);
        return QLX_Result_InvalidParameter;
    }
    if (!held) {
        tarn_log_print(4, "libqlx", "%s Failed Check Paramater. (Invalid Camera Handle)\n", rule.name);
        return QLX_Result_InvalidParameter;
    }
    if (rule.connection && !tarn_network_isconnect(handle->cameraId)) {
        tarn_log_print(4, "libqlx", "%s Camera Connection Lost\n", rule.name);
        return QLX_Result_ConnectionLost;
    }
    if (rule.capabilityItem >= 0 && tarn_get_camera_status_byCamID(handle->cameraId, rule.capabilityItem) != 1) {
        tarn_log_print(4, "libqlx", rule.capabilityLine ? rule.capabilityLine : "%s Not supported.\n", rule.name);
        return QLX_Result_NotSupported;
    }
    return QLX_Result_Success;
}
