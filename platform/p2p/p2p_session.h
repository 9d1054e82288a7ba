#pragma once
// Stand-in for the P2P SDK's session library: sessions to a device by its UID, with reliable channels
// (p2p_channel.h) and datagram channels multiplexed over one connection.
//
// A device registers under its UID as a UNIX-domain socket in the registry folder (P2P_REGISTRY_DIR, or
// $XDG_RUNTIME_DIR/p2p-registry, or /tmp/p2p-registry-<uid>), and a client in another process connects to
// it by UID. The device side (p2p_device.h) decides the mode and can answer busy. Every call returns int32.
#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    P2PS_ER_NoERROR = 0,
    P2PS_ER_INVALID_PARAMETER = -2,  // NULL pointer, bad UID text, channel out of range
    P2PS_ER_ALREADY_INITIALIZED = -3,
    P2PS_ER_NOT_INITIALIZED = -12,
    P2PS_ER_TIMEOUT = -13,
    P2PS_ER_INVALID_SID = -14,              // session id out of range or not in use
    P2PS_ER_DEVICE_NOT_ONLINE = -15,        // nothing registered under the UID
    P2PS_ER_EXCEED_MAX_SESSION = -16,       // no free session id
    P2PS_ER_SESSION_CLOSE_BY_REMOTE = -22,  // the peer closed the session
    P2PS_ER_SESSION_LOST = -23,             // the connection broke without a close (peer died)
    P2PS_ER_DEVICE_BUSY = -24,
    P2PS_ER_CHANNEL_NOT_ON = -26,
    P2PS_ER_CONNECT_STOPPED = -27,  // P2PS_Connect_Stop_BySID ended a pending connect
    P2PS_ER_FAIL_CONNECT = -28,     // the device refused or the handshake broke
};

enum { P2PS_MODE_P2P = 0, P2PS_MODE_RELAY = 1, P2PS_MODE_LAN = 2 };

// Largest datagram a datagram channel carries.
enum { P2PS_MAX_DATAGRAM = 1400 };
// Channels, reliable and datagram alike, are numbered 0 to P2PS_MAX_CHANNEL - 1.
enum { P2PS_MAX_CHANNEL = 256 };

// Session information; the first byte is the mode.
struct P2PS_SessionInfo {
    char Mode;     // P2PS_MODE_*
    char CorD;     // 0 client, 1 device
    char UID[64];  // the device's UID
    char RemoteIP[16];
    uint16_t RemotePort;
    uint32_t ConnectTime;  // seconds the session has been up
};

int32_t P2PS_Set_Max_Session_Number(uint32_t maxSessions);  // 1 to 256; default 128; before initialise
int32_t P2PS_Initialize2(uint32_t flags);                   // 0, or -3 when already initialised
int32_t P2PS_DeInitialize(void);                            // 0, or -12 when not initialised
int32_t P2PS_Get_Version(uint32_t* version);
int32_t P2PS_Setup_LANConnection_Timeout(uint32_t milliseconds);

int32_t P2PS_Get_SessionID(void);  // a free session id, reserved until it connects or is closed
// Blocks until connected (returns sid), the device is busy (-24), the device refused or is absent, or
// P2PS_Connect_Stop_BySID ended it (-27).
int32_t P2PS_Connect_ByUID_Parallel(const char* uid, int32_t sid);
int32_t P2PS_Connect_Stop_BySID(int32_t sid);
int32_t P2PS_Set_Partial_Encryption(int32_t sid, int32_t enable);
int32_t P2PS_Session_Check(int32_t sid, P2PS_SessionInfo* info);
int32_t P2PS_Session_Close(int32_t sid);
// The stand-in's own count: bytes the session dropped because they came for reliable channels that this
// side had not created, beyond what it keeps for channels about to be created.
int32_t P2PS_Get_Dropped_Bytes(int32_t sid, uint64_t* bytes);
// Likewise: datagrams that arrived for a channel that was off, or whose queue was full.
int32_t P2PS_Get_Dropped_Datagrams(int32_t sid, uint64_t* count);

// Datagram channels: a channel must be switched on before it sends or receives; datagrams that arrive
// for a channel that is off are dropped, as on a network.
int32_t P2PS_Session_Channel_ON(int32_t sid, uint8_t channel);
int32_t P2PS_Session_Channel_OFF(int32_t sid, uint8_t channel);
// Bytes of one datagram (cut to size), -13 on time-out, -26 channel off, -22/-23 session lost,
// -12/-14 not initialised or invalid session.
int32_t P2PS_Session_Read(int32_t sid, char* buffer, int32_t size, uint32_t timeoutMs, uint8_t channel);
// Bytes sent (> 0); a datagram over P2PS_MAX_DATAGRAM is refused with -2.
int32_t P2PS_Session_Write(int32_t sid, const char* data, int32_t length, uint8_t channel);

#ifdef __cplusplus
}
#endif
