// Sustained blocks per second on loopback through send handle, UDP, receive handle, packet manager and
// FEC decoder, and in the same run through two bare UDP sockets carrying datagrams of the same shape:
// `ratio_to_raw_udp` is the share of the bare sockets' speed the receive path keeps, a figure that means
// the same on a busy machine. Each object is waited for before the next goes out, so nothing is dropped;
// the sending thread sleeps until the receiving side signals that the object's blocks are in.
#include "avt_pkt_manage.h"
#include "avt_transport.h"
#include "fec_wrap.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

uint32_t g_now = 0;
uint32_t FakeClock() { return g_now; }

constexpr const char* kAddress = "127.0.0.1";
constexpr uint16_t kPort = 47900, kRawPort = 47901;
constexpr uint32_t kBlocksPerPacket = 7;

// Blocks that came in, counted by the receiving thread; the sending thread waits for a number of them.
class Arrivals {
public:
    void add(uint64_t blocks)
    {
        std::lock_guard<std::mutex> lock(m_);
        blocks_ += blocks;
        if (blocks_ >= target_)
            reached_.notify_one();
    }
    void waitFor(uint64_t more)
    {
        std::unique_lock<std::mutex> lock(m_);
        target_ += more;
        reached_.wait(lock, [&] { return blocks_ >= target_; });
    }

private:
    std::mutex m_;
    std::condition_variable reached_;
    uint64_t blocks_ = 0, target_ = 0;
};

struct Receiver {
    avt_pkt_manage manage{};
    Arrivals arrivals;
};

void OnBlock(avt_recv_handle*, void* context, avt_blk block)
{
    auto* r = static_cast<Receiver*>(context);
    avt_ins_packet_item(&r->manage, std::move(block));
    r->arrivals.add(1);
}

// The objects' datagrams: a 3,000-byte object in 23 source and 16 repair symbols of 132 bytes, 172-byte
// blocks, seven to a datagram.
struct Object {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(3000);
    fec_enc* enc = nullptr;
    uint32_t slotSize = 0, symbols = 0;
    uint8_t** slots = nullptr;

    Object()
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 31);
        enc = fec_enc_init(AVT_BLK_HEADER_LEN, nullptr, 0, bytes.data(), uint32_t(bytes.size()));
        fec_enc_create(enc);
        fec_enc_get_symbs(enc, &slotSize, &slots, &symbols);
    }
    ~Object() { fec_enc_destroy(enc); }
    // Calls send(first block, block count) for each datagram of the object.
    template <typename Send>
    void eachPacket(std::vector<uint8_t>& packet, Send send) const
    {
        for (uint32_t first = 0; first < symbols; first += kBlocksPerPacket) {
            const uint32_t count = std::min(kBlocksPerPacket, symbols - first);
            packet.assign(slots[first], slots[first] + size_t{count} * slotSize);
            send(count);
        }
    }
};

// The same datagrams through two bare sockets: a thread receives each into a buffer of its own, as the
// transport's read task does, and counts its blocks. Returns blocks per second over `objects` objects.
double RawUdpBlocksPerSecond(const Object& object, uint64_t objects)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(kRawPort);
    inet_pton(AF_INET, kAddress, &at.sin_addr);
    const int in = socket(AF_INET, SOCK_DGRAM, 0), out = socket(AF_INET, SOCK_DGRAM, 0);
    if (in < 0 || out < 0 || bind(in, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        connect(out, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        close(in);
        close(out);
        return 0;
    }
    Arrivals arrivals;
    std::thread reader([&] {
        for (;;) {
            auto* buffer = static_cast<uint8_t*>(std::malloc(AVT_MAX_PKT_LEN));
            const ssize_t n = recv(in, buffer, AVT_MAX_PKT_LEN, 0);
            std::free(buffer);
            if (n <= 0)
                return;  // the empty datagram that ends the run
            arrivals.add(uint64_t(n) / object.slotSize);
        }
    });
    std::vector<uint8_t> packet;
    const auto start = Clock::now();
    for (uint64_t i = 0; i < objects; ++i) {
        object.eachPacket(packet, [&](uint32_t) { send(out, packet.data(), packet.size(), 0); });
        arrivals.waitFor(object.symbols);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    send(out, nullptr, 0, 0);
    reader.join();
    close(in);
    close(out);
    return double(objects * object.symbols) / seconds;
}

void ReceivePath(benchmark::State& state)
{
    avt_pkt_clock.set_for_test(FakeClock);
    avt_set_local_bind_addr_for_test(kAddress);
    Receiver receiver;
    // Each object is taken a second after it came, stamped a second after the one before: due just then,
    // which the before-allow time of 1 ms lets through.
    avt_init_pkt_manage(&receiver.manage, 100, 1, nullptr, 0, nullptr);
    avt_recv_param rp{};
    rp.conn_type = AVT_CONN_LOCAL;
    rp.channel_num = 1;
    std::snprintf(rp.local.ip_addr, sizeof rp.local.ip_addr, "%s", kAddress);
    rp.local.port_no = kPort;
    rp.context = &receiver;
    rp.pkt_cb = OnBlock;
    avt_send_param sp{};
    sp.conn_type = AVT_CONN_LOCAL;
    sp.channel_num = 1;
    std::snprintf(sp.local.ip_addr, sizeof sp.local.ip_addr, "%s", kAddress);
    sp.local.port_no = kPort;
    avt_recv_handle* recv = nullptr;
    avt_send_handle* send = nullptr;
    if (avt_recv_create(&rp, &recv) != 0 || avt_send_create(&sp, &send) != 0) {
        state.SkipWithError("no loopback sockets");
        return;
    }

    const Object object;
    uint32_t timestamp = 1000;
    uint64_t objects = 0;
    std::vector<uint8_t> packet;
    fec_dec* dec = nullptr;
    const auto start = Clock::now();
    for (auto _ : state) {
        object.eachPacket(packet, [&](uint32_t count) {
            while (avt_send_old_blk_packet(send, uint16_t(count), packet.data(), uint32_t(packet.size()), 1, 4,
                                           timestamp, true, true) == AVT_SEND_AGAIN)
                std::this_thread::yield();
        });
        receiver.arrivals.waitFor(object.symbols);
        g_now += 1000;
        uint8_t more = 0;
        uint32_t wait = 0;
        avt_pkt_item* group = avt_get_packet_list(&receiver.manage, &more, &wait);
        // One decoder renewed object after object, as the receive service keeps one per stream.
        dec = fec_dec_renew(dec, AVT_BLK_HEADER_LEN, uint32_t(object.bytes.size()), uint16_t(object.slotSize - 40), 23,
                            16, FEC_SEED, FEC_LEFT_DEGREE);
        int complete = 0;
        for (avt_pkt_item* p = group; p != nullptr && complete == 0; p = p->next)
            complete = fec_dec_set_symb(dec, p->block, p->length);
        if (complete != 1)
            state.SkipWithError("object not decoded");
        avt_free_packet_list(group);
        ++objects;
        // The camera's clock keeps pace with the local one, as on the time line of a real camera.
        timestamp += 1000;
    }
    const double pathRate =
        double(objects * object.symbols) / std::chrono::duration<double>(Clock::now() - start).count();
    fec_dec_destroy(dec);
    avt_send_destroy(send);
    avt_recv_destroy(recv);
    avt_fin_pkt_manage(&receiver.manage);
    avt_pkt_clock.set_for_test(nullptr);

    const double rawRate = RawUdpBlocksPerSecond(object, objects);
    state.counters["blocks_per_second"] = pathRate;
    state.counters["raw_udp_blocks_per_second"] = rawRate;
    state.counters["ratio_to_raw_udp"] = rawRate > 0 ? pathRate / rawRate : 0;
}

BENCHMARK(ReceivePath)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
