#pragma once
// AV packet transport: receive handles that read the packets of one stream from a camera on task threads
// of their own and hand every block to a callback, and send handles that write talk-back packets. Both
// run over a P2P session's datagram channel (GLOBAL) or UDP sockets on the local network (LOCAL).
#include "avt_block.h"
#include "tarn_thread.h"
#include "tarn_time.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>

enum : int32_t { AVT_CONN_LOCAL = 0, AVT_CONN_GLOBAL = 1 };
enum : uint32_t { AVT_MAX_CHANNEL = 4, AVT_DEFAULT_BUFF_SIZE = 262144 };

struct avt_recv_handle;
struct avt_send_handle;

// Receives a block that begins with its header, with the view read from that header; the callee owns it.
using avt_pkt_callback = void (*)(avt_recv_handle* handle, void* context, avt_blk block);

struct avt_global_param {
    int32_t session_id;  // 0 or more
    int32_t channel_id;  // 0 or more; the 8-bit channel of the P2P calls
};

struct avt_local_param {
    char ip_addr[16];    // the camera's address
    uint16_t port_no;    // slot i uses port_no + i
    uint32_t buff_size;  // socket buffer; 0 means AVT_DEFAULT_BUFF_SIZE
};

struct avt_recv_param {
    int32_t conn_type;
    uint8_t channel_num;  // 1 to AVT_MAX_CHANNEL (0 taken as 1, more as AVT_MAX_CHANNEL)
    avt_global_param global;
    avt_local_param local;
    void* context;
    avt_pkt_callback pkt_cb;
};

struct avt_send_param {
    int32_t conn_type;
    uint8_t channel_num;
    avt_global_param global;
    avt_local_param local;
};

struct avt_channel_slot {
    int32_t channel_id;       // GLOBAL; -1 until set up
    sockaddr_in camera_addr;  // LOCAL: the resolved camera address
    int32_t sock;             // LOCAL; -1 when none
};

struct avt_rate {
    std::mutex lock;  // the read tasks of several slots count into one rate
    tarn_timeval start;
    uint64_t bytes;
};

struct avt_task {
    std::atomic<uint8_t> stop;
    tarn_thread thread;
};

struct avt_recv_ops {
    int32_t (*setup)(avt_recv_handle*);
    int32_t (*unset)(avt_recv_handle*);
    // 0 with *packet set (or empty: stopped, or LOCAL socket shut down), -1 on failure.
    int32_t (*read)(avt_recv_handle*, uint32_t slot, avt_blk_ptr* packet, uint32_t* length);
    int32_t (*start)(avt_recv_handle*);
    int32_t (*stop)(avt_recv_handle*);
};

struct avt_recv_handle {
    avt_recv_param param;
    avt_channel_slot slots[AVT_MAX_CHANNEL];
    avt_rate rate;
    avt_recv_ops ops;
    avt_task tasks[AVT_MAX_CHANNEL];
    avt_recv_handle* self;
};

struct avt_send_ops {
    int32_t (*setup)(avt_send_handle*);
    int32_t (*unset)(avt_send_handle*);
    int32_t (*write)(avt_send_handle*, const uint8_t* packet, uint32_t length);
};

struct avt_send_handle {
    avt_send_param param;
    avt_channel_slot slots[AVT_MAX_CHANNEL];
    uint16_t sequence;
    uint8_t current_slot;
    avt_rate rate;
    avt_send_ops ops;
    avt_send_handle* self;
};

// Send results: 0 written, 1 written but the write took 100 ms or more, 2 not written now; negative: failure.
enum : int32_t { AVT_SEND_OK = 0, AVT_SEND_SLOW = 1, AVT_SEND_AGAIN = 2 };

int32_t avt_recv_create(const avt_recv_param* param, avt_recv_handle** out);
int32_t avt_recv_destroy(avt_recv_handle* handle);
void avt_recv_get_rate(avt_recv_handle* handle, double* kbps);
void avt_recv_reset_rate(avt_recv_handle* handle);

int32_t avt_send_create(const avt_send_param* param, avt_send_handle** out);
int32_t avt_send_destroy(avt_send_handle* handle);
int32_t avt_send_old_blk_packet(avt_send_handle* handle, uint16_t blockCount, uint8_t* packet, uint32_t length,
                                uint8_t magic, uint8_t pktType, uint32_t timestamp, bool writeSequence,
                                bool writeTimestamp);
int32_t avt_send_pb_blk_packet(avt_send_handle* handle, uint16_t blockCount, uint8_t* packet, uint32_t length,
                               uint8_t marker, uint8_t payloadType, uint32_t timestamp, bool writeSequence,
                               bool writeTimestamp, uint8_t flag3, uint8_t nibble4, uint32_t senderWord,
                               uint8_t pktType, uint8_t highNibble12, uint8_t magic, const uint32_t extension[3]);

// Validates a received packet and hands its blocks to the callback, each with its view. 0 when every
// block was delivered, -1 when the packet or a block was dropped.
int32_t avt_exec_callback(uint32_t length, avt_blk_ptr packet, void* context, avt_recv_handle* handle,
                          avt_pkt_callback callback);

// Internal pieces shared by the transport's source files.
int32_t avt_check_handle(const avt_recv_handle* handle);
// Checks a packet to write and moves to the next channel slot (round robin); the slot, or -1.
int32_t avt_next_write_slot(avt_send_handle* handle, const uint8_t* packet, uint32_t length);
void avt_rate_reset(avt_rate& rate);
void avt_rate_add(avt_rate& rate, uint64_t bytes);
double avt_rate_kbps(avt_rate& rate);
// Starts the read tasks (GLOBAL: the first slot, LOCAL: every slot) / joins every task still running.
int32_t avt_start_tasks(avt_recv_handle* handle);
int32_t avt_join_tasks(avt_recv_handle* handle);

extern const avt_recv_ops avt_global_recv_ops;
extern const avt_recv_ops avt_local_recv_ops;
extern const avt_send_ops avt_global_send_ops;
extern const avt_send_ops avt_local_send_ops;

// LOCAL sockets bind to any local address; tests bind them to their own loopback address instead, so
// parallel test processes never share a port.
void avt_set_local_bind_addr_for_test(const char* address);

// Elapsed whole milliseconds since start (0 for a start in the future).
uint32_t avt_elapsed_msec(const tarn_timeval& start);
