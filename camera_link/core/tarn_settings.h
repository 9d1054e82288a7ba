#pragma once
// Timers of the session handling. They are settings rather than constants so that tests can shorten
// them; nothing outside the library can reach them.
#include <atomic>
#include <cstdint>

struct tarn_timing {
    std::atomic<uint32_t> keepaliveIntervalMs{3000};    // keepalive request period
    std::atomic<uint32_t> keepaliveWatchMs{20000};      // period without a keepalive reply that means loss
    std::atomic<uint32_t> retryScanMs{15000};           // reconnection scan period
    std::atomic<uint32_t> reconnectNoticeMs{1000};      // how often pending reconnections are reported
    std::atomic<uint32_t> connectWatchdogMs{11000};     // P2P connects pending longer are stopped
    std::atomic<uint32_t> busyRetryWaitMs{500};         // wait between connects to a busy camera
    std::atomic<uint32_t> storageFormatWaitMs{120000};  // how long a storage format request waits for its result
};

tarn_timing& tarn_timing_settings();
// Puts every timer back to its default.
void tarn_timing_reset();
