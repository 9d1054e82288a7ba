#pragma once
// Stand-in for the P2P SDK's channel library: reliable, ordered byte-stream channels on a session.
// Both sides create a channel by the same number; bytes that arrive before the local side created the
// channel wait for it, up to an allowance for the whole session (more is dropped and counted). Each
// channel has a window of credit: a reader that stops holds back its own channel only.
#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    RCH_ER_NoERROR = 0,
    RCH_ER_NOT_INITIALIZED = -10000,
    RCH_ER_ALREADY_INITIALIZED = -10001,
    RCH_ER_INVALID_PARAMETER = -10002,
    RCH_ER_INVALID_RCH_ID = -10003,  // unknown or destroyed channel
    RCH_ER_EXCEED_MAX_CHANNEL = -10004,
    RCH_ER_SESSION_CLOSED = -10005,  // the session ended (closed, peer gone)
    RCH_ER_REMOTE_CLOSED = -10006,   // the peer destroyed its end; every byte it sent was read
    RCH_ER_TIMEOUT = -10007,
    RCH_ER_CHANNEL_IN_USE = -10008,  // the channel number is already created on this session
};

struct RCH_Status {
    uint32_t BufSizeInSendQueue;  // bytes written but not yet taken by the connection
    uint32_t BufSizeInRecvQueue;  // bytes received but not yet read
    uint32_t Reserved[2];
};

int32_t RCH_Initialize(void);    // 0, or -10001 when already initialised
int32_t RCH_DeInitialize(void);  // 0, or -10000 when not initialised
int32_t RCH_GetRCHApiVer(void);

// The channel's RCH id (0 or more). timeoutMs is kept for the SDK's shape: creation never waits for the
// peer.
int32_t RCH_Create(int32_t sid, uint32_t timeoutMs, uint8_t channel);
// Queues the bytes for sending and returns at once: the length, or a negative failure.
int32_t RCH_Write(int32_t rchId, const char* data, uint32_t length);
// Bytes read (at least 1), -10007 when nothing arrived in time, a negative once the peer is gone and
// every byte it sent was read. Never 0 on a live channel.
int32_t RCH_Read(int32_t rchId, char* buffer, uint32_t size, uint32_t timeoutMs);
int32_t RCH_Status_Check(int32_t rchId, RCH_Status* status);
int32_t RCH_Destroy(int32_t rchId);

#ifdef __cplusplus
}
#endif
