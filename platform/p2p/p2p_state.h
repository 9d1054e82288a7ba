#pragma once
// Process-wide tables of the P2P stand-in: session ids, reliable channel ids and device listeners.
#include "p2p_link.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

namespace p2p {

struct SessionSlot {
    enum class Phase { Free, Reserved, Connecting, Connected };
    Phase phase = Phase::Free;
    std::shared_ptr<Link> link;
    bool stopRequested = false;   // P2PS_Connect_Stop_BySID before or during the connect
    bool closeRequested = false;  // P2PS_Session_Close during the connect
    int stopEvent = -1;           // eventfd a pending connect polls
};

struct RchSlot {
    bool used = false;
    std::shared_ptr<Link> link;
    uint8_t channel = 0;
};

class Listener;

struct State {
    std::mutex m;
    bool initialized = false;
    bool rchInitialized = false;
    uint32_t maxSessions = 128;
    std::array<SessionSlot, 256> sessions;
    std::array<RchSlot, 256> rchs;
    std::array<std::unique_ptr<Listener>, 16> listeners;
};

State& GlobalState();

// Registers an established connection as a session of this process: its id, or -1 when none is free.
// Called with the state's mutex held.
int AdoptSessionLocked(State& s, std::shared_ptr<Link> link);

// Closes every listener; called by P2PS_DeInitialize without the state's mutex.
void CloseAllListeners();

}  // namespace p2p
