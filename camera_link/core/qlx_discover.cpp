/*
 * Finds cameras on the local network. The caller's thread starts a receiving thread and waits for
 * it to finish. That thread opens a UDP socket on a port the system chooses, then starts a sender
 * thread. The sender broadcasts a request naming that port from each source address, and repeats
 * about every 200 ms until the search time has passed. Both threads share one DiscoveryContext:
 * the port is set before the sender starts, and only the receiving thread touches the list and the
 * identifier set. Each datagram goes through qlx_discover_take_reply, and the listed records end
 * up copied into one malloc'd array for the caller.
 */
#include "qlx_discover.h"

#include "net_interfaces.h"
#include "tarn_api.h"
#include "tarn_list.h"
#include "tarn_log.h"
#include "tarn_thread_name.h"
#include "tarn_time.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// UDP port on the target that receives the request; replies come back to the port named inside the
// request.
constexpr uint16_t kCameraPort = 55555;
// The two reply sizes accepted; only the long one carries a camera name, starting at offset 99.
constexpr size_t kShortReply = 100;
constexpr size_t kLongReply = 356;
// One discovery lists at most as many cameras as the library can hold sessions for: a flood of distinct
// replies costs neither unbounded memory nor unbounded time.
constexpr int32_t kMaxListed = TARN_MAX_CAMERA;

// Shared by the receiving and sending threads: the sender reads only port and searchTimeMs, and
// the receiving thread alone owns list and identifiers.
struct DiscoveryContext {
    tarn_list list{};
    // Written by openReceiver before the sender thread exists, so the sender always sees the final
    // value for its request and its bind.
    uint16_t port = 0;  // the receiving socket's port
    // Both threads' loops compare elapsed milliseconds against this same limit.
    uint32_t searchTimeMs = 0;
    std::unordered_set<std::string> identifiers;  // of the listed records; the receiving thread's alone
};

// Guards the test route below, which a test may change while a discovery copies it.
std::mutex g_routeLock;
std::vector<std::string> g_testSources;
std::string g_testTarget;

// Byte sum modulo 256; for example 0xFF followed by 0x02 sums to 0x01.
uint8_t sum8(const uint8_t* p, size_t n)
{
    uint8_t s = 0;
    for (size_t i = 0; i < n; ++i)
        s = static_cast<uint8_t>(s + p[i]);
    return s;
}

// Reads four bytes most significant first.
uint32_t be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// Writes the low bytes of v most significant first: putBe(p, 0x1234, 2) stores 0x12 then 0x34.
void putBe(uint8_t* p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

// The 20-byte request in the camera command frame format.
void buildRequest(uint8_t out[20], uint16_t receivePort)
{
    out[0] = 0xFF;
    putBe(out + 1, 16, 2);           // length of the inner part
    putBe(out + 3, 0x00000001, 4);   // command id
    putBe(out + 7, 10, 2);           // data length
    putBe(out + 9, receivePort, 2);  // where the replies go
    putBe(out + 11, 4, 4);
    putBe(out + 15, 2, 4);
    // The last byte is the sum of bytes 0 to 18; acceptReply checks a reply's last byte the same
    // way.
    out[19] = sum8(out, 19);
}

// A text field of the reply, always terminated within the record's field.
void copyText(char* dst, size_t dstSize, const uint8_t* src, size_t srcSize)
{
    // The limit is srcSize when it fits, else dstSize - 1: a 16-byte source into a 16-byte field
    // copies at most 15 chars, so a field with no NUL still ends terminated.
    size_t n = strnlen(reinterpret_cast<const char*>(src), srcSize < dstSize ? srcSize : dstSize - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Checks a reply in the order the cameras are known to need; true when it is a camera to list.
bool acceptReply(const uint8_t* buf, size_t size, const char* senderAddress)
{
    // Size is checked first, so the fixed offsets read below, up to 98, always lie inside the
    // datagram.
    if (size != kShortReply && size != kLongReply) {
        QLX_LOG(3, "%s lookup packet size error [%d]\n", static_cast<int>(size));
        return false;
    }
    uint8_t calc = sum8(buf, size - 1);
    if (calc != buf[size - 1]) {
        QLX_LOG(4, "%s check sum error sum[0x%x] calc_sum[0x%x]\n", buf[size - 1], calc);
        return false;
    }
    // The reply's command word sits at the same offset as the request's command id.
    uint32_t cmd = be32(buf + 3);
    if (cmd != 0x00000002) {
        QLX_LOG(4, "%s command err recv_cmd[0x%x]\n", cmd);
        return false;
    }
    uint8_t protocol = buf[98];
    // A short reply needs protocol 1 or higher, while a long one needs exactly 2.
    if ((size == kShortReply && protocol < 1) || (size == kLongReply && protocol != 2)) {
        QLX_LOG(1, "%s wrong protocol version[%d]\n", protocol);
        return false;
    }
    if (buf[49] != 1) {
        QLX_LOG(1, "%s wrong comm type[%d]\n", buf[49]);
        return false;
    }
    // A reply naming another address than the one it came from would send the caller elsewhere.
    char address[16];
    copyText(address, sizeof address, buf + 27, 16);
    if (std::strcmp(address, senderAddress) != 0) {
        QLX_LOG(3, "%s address mismatch [%s][%s]\n", address, senderAddress);
        return false;
    }
    return true;
}

// The identifier in the form the record keeps, so a 16-byte identifier matches its own record.
std::string identifierOf(const uint8_t* reply)
{
    // Uses the same helper and field size as fillRecord, so two replies whose identifiers differ
    // only past the field's length count as one camera.
    char id[sizeof(QLX_LocalCameraInfo::identifier)];
    copyText(id, sizeof id, reply + 9, 16);
    return id;
}

void fillRecord(QLX_LocalCameraInfo* r, const uint8_t* buf, size_t size)
{
    // Zeroed first, so a short reply leaves cameraName empty and unused bytes zero.
    std::memset(r, 0, sizeof *r);
    copyText(r->address, sizeof r->address, buf + 27, 16);
    std::memcpy(&r->port, buf + 43, 2);  // as received
    copyText(r->identifier, sizeof r->identifier, buf + 9, 16);
    // The data block is copied raw from offset 54, filling the record's field.
    std::memcpy(r->data, buf + 54, sizeof r->data);
    // Bytes above 99 make the text longer than its field; it is cut there, terminated.
    char version[24];
    // Bytes 1, 2, 3, 4 give "V.01.02.03.04".
    std::snprintf(version, sizeof version, "V.%02d.%02d.%02d.%02d", buf[45], buf[46], buf[47], buf[48]);
    copyText(r->version, sizeof r->version, reinterpret_cast<const uint8_t*>(version), sizeof version);
    if (size == kLongReply) {
        char name[64];
        // At most 63 name bytes are taken. The converted text is used when tarn_utf8_to_acp
        // returns one, the raw bytes otherwise, and the converted copy is freed afterwards.
        copyText(name, sizeof name, buf + 99, 63);
        char* converted = tarn_utf8_to_acp(name);
        copyText(r->cameraName, sizeof r->cameraName, reinterpret_cast<const uint8_t*>(converted ? converted : name),
                 63);
        std::free(converted);
        QLX_LOG(1, "%s camera_name[%s]\n", r->cameraName);
    }
}

void routeOfThisDiscovery(std::vector<std::string>* sources, sockaddr_in* target)
{
    std::string targetAddress = "255.255.255.255";
    {
        // The route is copied under the lock, so a test changing it mid-discovery does not affect
        // this discovery.
        std::lock_guard<std::mutex> lock(g_routeLock);
        *sources = g_testSources;
        if (!g_testTarget.empty())
            targetAddress = g_testTarget;
    }
    // With no test sources, every IPv4 address of the machine becomes a source.
    if (sources->empty())
        *sources = win::GetIpv4AddressTable();
    *target = sockaddr_in{};
    target->sin_family = AF_INET;
    target->sin_port = htons(kCameraPort);
    // Unless a test target is set, the request goes to the limited broadcast address.
    inet_pton(AF_INET, targetAddress.c_str(), &target->sin_addr);
}

void* thread_send_discover_packet_for_win32(void* arg)
{
    auto* ctx = static_cast<DiscoveryContext*>(arg);
    QLX_LOG(2, "%s thread start.  recv_port[%d]\n", ctx->port);
    uint32_t start = tarn_get_time_msec();
    uint8_t request[20];
    buildRequest(request, ctx->port);
    std::vector<std::string> sources;
    sockaddr_in target{};
    routeOfThisDiscovery(&sources, &target);
    // With no source addresses the sender ends without sending; the receiving thread still waits
    // out the search time.
    if (sources.empty()) {
        QLX_LOG(4, "%s GetIpAddrTable failed\n");
        return nullptr;
    }
    // A do-while loop, so at least one round is sent even when the search time is 0.
    do {
        QLX_LOG(2, "%s Send discover command.\n");
        for (const std::string& source : sources) {
            if (source == "127.0.0.1")
                continue;
            // Each round opens a fresh socket per source, bound to that source address and the
            // receiver's port, and closes it after one send.
            int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            if (s < 0) {
                QLX_LOG(4, "%s socket() failed.\n");
                continue;
            }
            int on = 1;
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_port = htons(ctx->port);
            inet_pton(AF_INET, source.c_str(), &local.sin_addr);
            // A failure at any step is logged, the socket is closed, and the next source goes on.
            if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
                setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
                QLX_LOG(4, "%s setsockopt() failed.\n");
            } else if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                QLX_LOG(4, "%s bind() failed.\n");
            } else if (::sendto(s, request, sizeof request, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target),
                                sizeof target) != static_cast<ssize_t>(sizeof request)) {
                QLX_LOG(4, "%s sendto() failed.\n");
            }
            ::shutdown(s, SHUT_RDWR);
            ::close(s);
        }
        tarn_usleep(200000);
    } while (tarn_get_time_msec() - start <= ctx->searchTimeMs);
    QLX_LOG(2, "%s scanTime finish.\n");
    QLX_LOG(2, "%s thread exit.\n");
    return nullptr;
}

// Opens the receiving socket on a port of the system's choice; -1 when that fails.
int openReceiver(uint16_t* port)
{
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        QLX_LOG(4, "%s socket failed. errno[%d]\n", errno);
        return -1;
    }
    int on = 1;
    // A failure to set SO_REUSEADDR is only logged; the socket is still used.
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        QLX_LOG(3, "%s SO_REUSEADDR failed. errno[%d]\n", errno);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // Leaving the port at 0 lets the system choose one; getsockname below reads which one it
    // chose.
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof any;
    if (::bind(s, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        QLX_LOG(4, "%s bind failed. errno[%d]\n", errno);
        ::close(s);
        return -1;
    }
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&any), &len) != 0) {
        QLX_LOG(4, "%s getsockname failed errno[%d]\n", errno);
        ::close(s);
        return -1;
    }
    *port = ntohs(any.sin_port);
    QLX_LOG(2, "%s port number %d\n", *port);
    return s;
}

// Collects replies for the search time. Returns false when the receiving side could not be set up.
bool receiveReplies(DiscoveryContext* ctx)
{
    QLX_LOG(2, "%s thread start. scanTime=%d\n", static_cast<int>(ctx->searchTimeMs));
    // The port has to be known before the sender starts, because the request carries it.
    int s = openReceiver(&ctx->port);
    if (s < 0)
        return false;
    pthread_t sender;
    if (int err = pthread_create(&sender, nullptr, thread_send_discover_packet_for_win32, ctx)) {
        QLX_LOG(4, "%s pthread_create failed errno[%d]\n", err);
        ::close(s);
        return false;
    }
    tarn_name_thread(sender, "disc send");
    uint32_t start = tarn_get_time_msec();
    for (;;) {
        pollfd p{s, POLLIN, 0};
        // The 100 ms poll timeout makes the time check below run at least that often, even with no
        // traffic.
        int ready = ::poll(&p, 1, 100);
        // Time is checked after the poll, so a datagram that arrives exactly at the deadline is
        // left unread.
        if (tarn_get_time_msec() - start > ctx->searchTimeMs) {
            QLX_LOG(2, "%s scanTime finish.\n");
            break;
        }
        if (ready <= 0)
            continue;
        uint8_t buf[512] = {};
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC tells the real size of a datagram longer than the buffer.
        ssize_t n = ::recvfrom(s, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLen);
        char sender[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
        QLX_LOG(2, "%s recvfrom [%s][%d] read_size[%d]\n", sender, ntohs(from.sin_port), static_cast<int>(n));
        if (n < 0) {
            QLX_LOG(4, "%s recv failed errno[%d]\n", errno);
            // A receive error stops collecting but still counts as success, keeping the records
            // gathered so far.
            break;
        }
        if (n > static_cast<ssize_t>(sizeof buf)) {
            QLX_LOG(3, "%s lookup packet size error [%d]\n", static_cast<int>(n));
            continue;
        }
        qlx_discover_take_reply(&ctx->list, &ctx->identifiers, buf, static_cast<size_t>(n), sender);
    }
    ::close(s);
    pthread_join(sender, nullptr);
    QLX_LOG(1, "%s threadIdSend join ok.\n");
    QLX_LOG(2, "%s thread exit.\n");
    return true;
}

}  // namespace

void qlx_discover_take_reply(tarn_list* list, std::unordered_set<std::string>* identifiers, const uint8_t* buf,
                             size_t size, const char* sender)
{
    if (!acceptReply(buf, size, sender))
        return;
    std::string identifier = identifierOf(buf);
    // A repeated identifier is dropped silently, so the first accepted reply of a camera is the
    // one listed.
    if (identifiers->count(identifier))
        return;
    // Identifiers are inserted only after a successful add, so the set's size equals the number of
    // listed records.
    if (identifiers->size() >= static_cast<size_t>(kMaxListed)) {
        QLX_LOG(3, "%s local camera list full [%s]\n", sender);
        return;
    }
    QLX_LOG(2, "%s Insert local camera list [%s] protocol[%d]\n", sender, buf[98]);
    auto* record = static_cast<QLX_LocalCameraInfo*>(std::malloc(sizeof(QLX_LocalCameraInfo)));
    if (!record) {
        QLX_LOG(4, "%s can not allocate memory.\n");
        return;
    }
    fillRecord(record, buf, size);
    // On a failed add the record is freed and its identifier is not recorded, so a later reply
    // from the same camera can try again.
    if (tarn_list_add_item(list, record) != 0) {
        QLX_LOG(4, "%s failed tarn_list_add_item\n");
        std::free(record);
        return;
    }
    identifiers->insert(std::move(identifier));
}

namespace {

void* thread_discover_local_camera(void* arg)
{
    auto* ctx = static_cast<DiscoveryContext*>(arg);
    // A non-null return tells the joining caller that the receiving side was set up.
    return receiveReplies(ctx) ? ctx : nullptr;
}

}  // namespace

// Empty values make routeOfThisDiscovery fall back to broadcast from the machine's own addresses.
void qlx_discover_set_route_for_test(const std::vector<std::string>& sourceAddresses, const std::string& target)
{
    std::lock_guard<std::mutex> lock(g_routeLock);
    g_testSources = sourceAddresses;
    g_testTarget = target;
}

int32_t qlx_discover_local_camera(uint32_t searchTimeMSec, int32_t* count, QLX_LocalCameraInfo** list)
{
    QLX_LOG(2, "%s\n");
    *count = 0;
    *list = nullptr;
    auto* ctx = new (std::nothrow) DiscoveryContext{};
    if (!ctx) {
        QLX_LOG(4, "%s failed allocate memory.\n");
        return QLX_Result_Failure;
    }
    ctx->searchTimeMs = searchTimeMSec;
    if (tarn_list_initialize(&ctx->list) != 0) {
        QLX_LOG(4, "%s failed tarn_list_initialize.\n");
        delete ctx;
        return QLX_Result_Failure;
    }
    pthread_t receiver;
    void* outcome = nullptr;
    int err = pthread_create(&receiver, nullptr, thread_discover_local_camera, ctx);
    if (err == 0) {
        tarn_name_thread(receiver, "disc recv");
        // The join blocks the caller for about the search time.
        pthread_join(receiver, &outcome);
    } else
        QLX_LOG(4, "%s pthread_create failed errno[%d]\n", err);
    QLX_LOG(1, "%s threadIdDiscover join ok.\n");

    // A receiving side that could not be set up is a failure, not an empty network.
    int32_t result = outcome ? QLX_Result_Success : QLX_Result_Failure;
    int32_t n = outcome ? tarn_list_get_count(&ctx->list) : 0;
    QLX_LOG(1, "%s local camera num = %d\n", n);
    if (n > 0) {
        // One block holds all the records, so the caller releases the whole result at once.
        auto* records = static_cast<QLX_LocalCameraInfo*>(std::malloc(sizeof(QLX_LocalCameraInfo) * n));
        if (!records)
            result = QLX_Result_Failure;
        int32_t taken = 0;
        // The list is drained even when the block could not be allocated, so no node is left
        // behind; the result is then Failure.
        while (tarn_list_node* node = tarn_list_remove_head(&ctx->list)) {
            if (records && taken < n)
                records[taken++] = *static_cast<QLX_LocalCameraInfo*>(node->data);
            std::free(node->data);
            delete node;
        }
        // count and list are set only together with the array.
        if (records) {
            *count = taken;
            *list = records;
        }
    }
    tarn_list_finalize(&ctx->list);
    delete ctx;
    return result;
}
