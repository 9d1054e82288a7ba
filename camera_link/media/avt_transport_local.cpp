// LOCAL operations: UDP sockets on the local network, one per channel slot on consecutive ports.
#include "avt_log.h"
#include "avt_transport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Buffer size for the direction the param does not set: receive handles use it for sending and
// buff_size for receiving, send handles the other way round.
constexpr int kOtherBuffer = 131072;

// Address every LOCAL socket binds to; any local address unless avt_set_local_bind_addr_for_test
// changed it. It is read at each open, so it must be set before setup.
in_addr g_bindAddr{htonl(INADDR_ANY)};

int32_t resolve(const char* host, uint16_t port, sockaddr_in& out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Only IPv4 results are asked for and the first one is taken; a failed lookup leaves out
    // untouched.
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        AVT_LOG(4, "%s-%d can't get host entry. errno=[%d]\n", errno);
        return -1;
    }
    std::memcpy(&out, found->ai_addr, sizeof out);
    // The lookup names no service, so the port is filled in here, in network order.
    out.sin_port = htons(port);
    freeaddrinfo(found);
    return 0;
}

// A failing option is only logged; the socket is then used with the sizes the system keeps.
void set_buffers(int sock, int sendSize, int recvSize)
{
    const int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &sendSize, sizeof sendSize) != 0)
        AVT_LOG(3, "%s-%d setsockopt SO_SNDBUF fail. errno=[%d]\n", errno);
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &recvSize, sizeof recvSize) != 0)
        AVT_LOG(3, "%s-%d setsockopt SO_RCVBUF fail. errno=[%d]\n", errno);
    if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        AVT_LOG(3, "%s-%d setsockopt SO_REUSEADDR fail. errno=[%d]\n", errno);
}

// Goes over all AVT_MAX_CHANNEL slots, so slots never opened must hold -1; each ends at -1, which
// makes a second call do nothing.
void close_slots(avt_channel_slot* slots)
{
    for (uint32_t i = 0; i < AVT_MAX_CHANNEL; ++i) {
        if (slots[i].sock >= 0)
            close(slots[i].sock);
        slots[i].sock = -1;
    }
}

// Resolves the camera's address for the slot, makes its socket and binds it to bindPort (0: any port).
int32_t open_slot(const avt_local_param& local, uint16_t port, int sendSize, int recvSize, uint16_t bindPort,
                  avt_channel_slot& slot)
{
    // On a failed bind the socket stays in the slot; the caller closes it through close_slots.
    if (resolve(local.ip_addr, port, slot.camera_addr) != 0)
        return -1;
    slot.sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (slot.sock < 0) {
        AVT_LOG(4, "%s-%d socket generation fail. errno=[%d]\n", errno);
        return -1;
    }
    set_buffers(slot.sock, sendSize, recvSize);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr = g_bindAddr;
    addr.sin_port = htons(bindPort);
    if (bind(slot.sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        AVT_LOG(4, "%s-%d bind fail. errno=[%d]\n", errno);
        return -1;
    }
    return 0;
}

int32_t avt_setup_local(avt_recv_handle* handle)
{
    const avt_local_param& local = handle->param.local;
    for (uint32_t i = 0; i < handle->param.channel_num; ++i) {
        // Slot i uses port_no + i, cut to 16 bits, both to bind on and as the camera's port:
        // port_no 5000 with three slots gives 5000, 5001 and 5002.
        const auto port = static_cast<uint16_t>(local.port_no + i);
        if (open_slot(local, port, kOtherBuffer, static_cast<int>(local.buff_size), port, handle->slots[i]) != 0) {
            // A failure on any slot also closes the slots opened before it, so setup leaves either
            // every slot open or none.
            close_slots(handle->slots);
            return -1;
        }
    }
    return 0;
}

int32_t avt_unset_local(avt_recv_handle* handle)
{
    close_slots(handle->slots);
    return 0;
}

int32_t avt_read_local(avt_recv_handle* handle, uint32_t slotIndex, avt_blk_ptr* packet, uint32_t* length)
{
    packet->reset();
    avt_blk_ptr buffer(static_cast<uint8_t*>(std::malloc(AVT_MAX_PKT_LEN)));
    if (buffer == nullptr)
        return -1;
    const avt_channel_slot& slot = handle->slots[slotIndex];
    while (handle->tasks[slotIndex].stop.load() == 0) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC reports a datagram's real length, so one too long for a packet is not cut to fit.
        ssize_t n =
            recvfrom(slot.sock, buffer.get(), AVT_MAX_PKT_LEN, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            AVT_LOG(4, "%s-%d recv packet fail.\n");
            return -1;
        }
        // Shut down for receiving, recvfrom answers 0 at once; the stop flag tells that from an empty datagram.
        if (n == 0 && handle->tasks[slotIndex].stop.load() != 0)
            break;
        // Only the sender's address is compared, not its port, and a short address drops the
        // datagram too. An empty datagram received while running reaches here and is dropped by
        // the length check below.
        if (fromLen < sizeof from || from.sin_family != AF_INET ||
            from.sin_addr.s_addr != slot.camera_addr.sin_addr.s_addr) {
            AVT_LOG(3, "%s-%d datagram from a stranger dropped. (addr=[%s])\n", inet_ntoa(from.sin_addr));
            continue;
        }
        if (static_cast<size_t>(n) < AVT_MIN_PKT_LEN) {
            AVT_LOG(2, "%s-%d recv data is not enough length. (recv_len=[%d])\n", static_cast<int>(n));
            continue;
        }
        // With MSG_TRUNC n can exceed the buffer; such a datagram was cut to AVT_MAX_PKT_LEN
        // bytes, so it is dropped whole.
        if (static_cast<size_t>(n) > AVT_MAX_PKT_LEN) {
            AVT_LOG(3, "%s-%d packet buffer length is over max length. (pkt_buf_len=[%u])\n", static_cast<unsigned>(n));
            continue;
        }
        *packet = std::move(buffer);
        *length = static_cast<uint32_t>(n);
        return 0;
    }
    // Reached only once the stop flag is set, with the packet left empty.
    AVT_LOG(2, "%s-%d socket shutdown or close.\n");
    return 0;
}

int32_t avt_stop_local(avt_recv_handle* handle)
{
    // Every flag is set before any socket is shut down, so a read woken by the shutdown sees its
    // flag and leaves instead of reading again.
    for (uint32_t i = 0; i < handle->param.channel_num; ++i)
        handle->tasks[i].stop.store(1);
    for (uint32_t i = 0; i < handle->param.channel_num; ++i) {
        if (handle->slots[i].sock < 0)
            AVT_LOG(3, "%s-%d already unset???\n");
        else
            shutdown(handle->slots[i].sock, SHUT_RD);  // wakes a blocked recvfrom
    }
    // Closed only after the tasks are joined, so no task reads a descriptor number already reused.
    int32_t rc = avt_join_tasks(handle);
    // Every slot is -1 afterwards, so a later unset has nothing to close.
    close_slots(handle->slots);
    return rc;
}

int32_t avt_setup_local_send(avt_send_handle* handle)
{
    const avt_local_param& local = handle->param.local;
    for (uint32_t i = 0; i < handle->param.channel_num; ++i) {
        avt_channel_slot& slot = handle->slots[i];
        const auto port = static_cast<uint16_t>(local.port_no + i);
        // Send sockets bind to port 0, letting the system pick the local port, and take their
        // buffer sizes the other way round from a receive handle's.
        if (open_slot(local, port, static_cast<int>(local.buff_size), kOtherBuffer, 0, slot) != 0) {
            close_slots(handle->slots);
            return -1;
        }
        // A failed fcntl is only logged and the socket stays blocking, so send may then block
        // instead of giving AVT_SEND_AGAIN.
        int flags = fcntl(slot.sock, F_GETFL, 0);
        if (flags < 0 || fcntl(slot.sock, F_SETFL, flags | O_NONBLOCK) != 0)
            AVT_LOG(3, "%s-%d fcntl F_SETFL fail. (errno=[%d])\n", errno);
        // Connecting fixes the camera as the destination of send() and lets an ICMP refusal come
        // back as ECONNREFUSED on a later send.
        if (connect(slot.sock, reinterpret_cast<sockaddr*>(&slot.camera_addr), sizeof slot.camera_addr) != 0) {
            AVT_LOG(4, "%s-%d connect fail. (errno=[%d])\n", errno);
            close_slots(handle->slots);
            return -1;
        }
    }
    return 0;
}

int32_t avt_unset_local_send(avt_send_handle* handle)
{
    // The write side of each open socket is shut down before close_slots closes it and sets every
    // slot to -1.
    for (uint32_t i = 0; i < AVT_MAX_CHANNEL; ++i)
        if (handle->slots[i].sock >= 0)
            shutdown(handle->slots[i].sock, SHUT_WR);
    close_slots(handle->slots);
    return 0;
}

int32_t avt_write_local(avt_send_handle* handle, const uint8_t* packet, uint32_t length)
{
    const int32_t slot = avt_next_write_slot(handle, packet, length);
    if (slot < 0)
        return -1;
    const int sock = handle->slots[slot].sock;
    tarn_timeval start{};
    tarn_gettimeofday(&start, nullptr);
    uint32_t sent = 0;
    // The loop resumes after any partial count until all length bytes are out.
    while (sent < length) {
        // MSG_NOSIGNAL keeps a send on a shut-down socket from raising SIGPIPE; the failure comes
        // back in errno instead.
        ssize_t n = send(sock, packet + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The non-blocking socket's buffer is full; the caller may offer the packet again
            // later.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return AVT_SEND_AGAIN;
            if (errno == ECONNREFUSED)
                return AVT_SEND_OK;  // nobody listens yet: the packet is dropped as on a network
            AVT_LOG(4, "%s-%d socket shutdown? or close? (errno=[%d] sock_fd=[%d])\n", errno, sock);
            return -1;
        }
        if (n == 0) {
            AVT_LOG(4, "%s-%d socket shutdown or close.\n");
            return AVT_SEND_OK;
        }
        sent += static_cast<uint32_t>(n);
    }
    // The elapsed time includes every retry after EINTR; 100 ms or more gives AVT_SEND_SLOW.
    return avt_elapsed_msec(start) >= 100 ? AVT_SEND_SLOW : AVT_SEND_OK;
}

}  // namespace

// Sockets opened after this call bind to the given dotted IPv4 address.
void avt_set_local_bind_addr_for_test(const char* address) { inet_pton(AF_INET, address, &g_bindAddr); }

const avt_recv_ops avt_local_recv_ops = {avt_setup_local, avt_unset_local, avt_read_local, avt_start_tasks,
                                         avt_stop_local};
const avt_send_ops avt_local_send_ops = {avt_setup_local_send, avt_unset_local_send, avt_write_local};
