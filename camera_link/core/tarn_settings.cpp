/*
 * Holds the one process-wide tarn_timing and puts its timers back to their defaults on request.
 */
#include "tarn_settings.h"

namespace {
tarn_timing g_timing;
}

tarn_timing& tarn_timing_settings() { return g_timing; }

void tarn_timing_reset()
{
    // std::atomic cannot be copy-assigned, so each field is loaded from a default-constructed
    // instance and stored one by one.
    const tarn_timing defaults;
    g_timing.keepaliveIntervalMs = defaults.keepaliveIntervalMs.load();
    g_timing.keepaliveWatchMs = defaults.keepaliveWatchMs.load();
    g_timing.retryScanMs = defaults.retryScanMs.load();
    g_timing.reconnectNoticeMs = defaults.reconnectNoticeMs.load();
    g_timing.connectWatchdogMs = defaults.connectWatchdogMs.load();
    g_timing.busyRetryWaitMs = defaults.busyRetryWaitMs.load();
    g_timing.storageFormatWaitMs = defaults.storageFormatWaitMs.load();
}
