/*
 * Tests the SYSMSGQ message queues, which are created, opened, sent to, received from and deleted
 * by numeric id in one registry shared by the whole process. The fixture creates a fresh queue for
 * each test and deletes it afterwards. The tests cover first-in first-out order with a fixed
 * number of slots, the largest message a queue takes, cutting a message to the receiver's buffer,
 * the argument checks, time-outs and a receiver woken by a send or a delete. They also cover how
 * many queues the registry holds and create and delete from several threads at once.
 */
#include "sysmsgq.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono;

// Each test uses ids of its own so the process-wide registry carries nothing between tests.
class MessageQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The static counter is never reset, so the first test gets 0x7000, the next 0x7001, and
        // so on.
        static uint32_t next = 0x7000;
        id = next++;
        // Four slots of at most 64 bytes each: BoundedFifo fills the four, and a 65-byte send
        // fails.
        ASSERT_EQ(SYSMSGQ_CREATE(id, 4, 64, &out), SYSMSGQ_OK);
        EXPECT_EQ(out, id);
    }
    void TearDown() override { SYSMSGQ_DELETE(id); }

    uint32_t send(const std::string& s) { return SYSMSGQ_SEND(id, s.data(), static_cast<uint32_t>(s.size()), 0); }
    // buf is always 512 bytes; a smaller bufSize tells the queue to copy less, which is how
    // truncation is tested.
    std::string receive(uint32_t timeoutMs, uint32_t* result, uint32_t bufSize = 512)
    {
        char buf[512] = {};
        uint32_t len = 0;
        *result = SYSMSGQ_RECEIVE(id, buf, bufSize, timeoutMs, &len);
        // On any result but OK the length is ignored and the text is empty.
        return std::string(buf, *result == SYSMSGQ_OK ? len : 0);
    }

    uint32_t id = 0, out = 0;
};

TEST_F(MessageQueue, BoundedFifo)
{
    for (const char* m : {"one", "two", "three", "four"})
        EXPECT_EQ(send(m), SYSMSGQ_OK);
    // With all four slots taken the send returns FULL rather than waiting.
    EXPECT_EQ(send("five"), SYSMSGQ_FULL);
    uint32_t r = 0;
    EXPECT_EQ(receive(100, &r), "one");
    // One receive frees one slot, and "five" then lands behind "four".
    EXPECT_EQ(send("five"), SYSMSGQ_OK);
    for (const char* want : {"two", "three", "four", "five"})
        EXPECT_EQ(receive(100, &r), want);
}

TEST_F(MessageQueue, CopiesLengthsAndCutsToTheBuffer)
{
    std::string sixteen(16, 'x');
    EXPECT_EQ(send(sixteen), SYSMSGQ_OK);
    uint32_t r = 0;
    EXPECT_EQ(receive(100, &r).size(), 16u);
    EXPECT_EQ(send("abcdefgh"), SYSMSGQ_OK);
    EXPECT_EQ(receive(100, &r, 3), "abc");  // the rest is lost
}

TEST_F(MessageQueue, ArgumentTable)
{
    char buf[600] = {};
    uint32_t len = 0;
    struct Case {
        const char* what;
        uint32_t got;
        uint32_t want;
    };
    // Each call runs as the array is built, in order, so "create id in use" meets the fixture's
    // queue. The offsets of 100000 and more name queues that were never created.
    const Case cases[] = {
        {"send length 0", SYSMSGQ_SEND(id, buf, 0, 0), SYSMSGQ_BAD_ARGUMENT},
        {"send length 513", SYSMSGQ_SEND(id, buf, 513, 0), SYSMSGQ_BAD_ARGUMENT},
        {"send over the queue's size", SYSMSGQ_SEND(id, buf, 65, 0), SYSMSGQ_FAILURE},
        {"send NULL data", SYSMSGQ_SEND(id, nullptr, 4, 0), SYSMSGQ_BAD_ARGUMENT},
        {"send unknown id", SYSMSGQ_SEND(id + 100000, buf, 4, 0), SYSMSGQ_BAD_ARGUMENT},
        {"receive size 0", SYSMSGQ_RECEIVE(id, buf, 0, 1, &len), SYSMSGQ_BAD_ARGUMENT},
        {"receive size 513", SYSMSGQ_RECEIVE(id, buf, 513, 1, &len), SYSMSGQ_BAD_ARGUMENT},
        {"receive NULL buffer", SYSMSGQ_RECEIVE(id, nullptr, 4, 1, &len), SYSMSGQ_BAD_ARGUMENT},
        {"receive unknown id", SYSMSGQ_RECEIVE(id + 100000, buf, 4, 1, &len), SYSMSGQ_BAD_ARGUMENT},
        {"create NULL out", SYSMSGQ_CREATE(id + 200000, 1, 1, nullptr), SYSMSGQ_BAD_ARGUMENT},
        {"create id in use", SYSMSGQ_CREATE(id, 1, 1, &out), SYSMSGQ_ID_IN_USE},
        {"open never created", SYSMSGQ_OPEN(id + 300000, &out), SYSMSGQ_NO_QUEUE},
        {"open existing", SYSMSGQ_OPEN(id, &out), SYSMSGQ_OK},
        {"delete unknown", SYSMSGQ_DELETE(id + 400000), SYSMSGQ_BAD_ARGUMENT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST_F(MessageQueue, ReceiveTimesOut)
{
    uint32_t r = 0;
    auto t0 = steady_clock::now();
    receive(200, &r);
    auto waited = duration_cast<milliseconds>(steady_clock::now() - t0).count();
    EXPECT_EQ(r, SYSMSGQ_TIMEOUT);
    // 195 rather than 200 leaves room for clocks that round the wait.
    EXPECT_GE(waited, 195);
    // Ends on its time-out: far short of the 200 s of a time-out taken in seconds, and of a machine's delays.
    EXPECT_LT(waited, 20000);
}

TEST_F(MessageQueue, WaitingReceiverWakesOnSend)
{
    uint32_t r = 99;
    std::string got;
    // A time-out of 0 makes the receiver wait with no limit.
    std::thread rx([&] { got = receive(0, &r); });
    // Spinning until the receiver counts as a user makes the send wake a blocked receiver rather
    // than fill the queue before it arrives.
    while (sysmsgq_user_count(id) == 0)
        std::this_thread::yield();
    EXPECT_EQ(send("hello"), SYSMSGQ_OK);
    rx.join();
    EXPECT_EQ(r, SYSMSGQ_OK);
    EXPECT_EQ(got, "hello");
}

TEST_F(MessageQueue, DeleteWakesReceiverWaitingWithoutLimitAndFreesTheId)
{
    std::atomic<uint32_t> r{99};
    std::thread rx([&] {
        char buf[16];
        uint32_t len = 0;
        r = SYSMSGQ_RECEIVE(id, buf, sizeof buf, 0, &len);
    });
    while (sysmsgq_user_count(id) == 0)
        std::this_thread::yield();
    EXPECT_EQ(SYSMSGQ_DELETE(id), SYSMSGQ_OK);
    // The id can be used again even before the woken receiver has returned.
    EXPECT_EQ(SYSMSGQ_CREATE(id, 1, 8, &out), SYSMSGQ_OK);  // id free again at once
    rx.join();
    EXPECT_EQ(r.load(), SYSMSGQ_FAILURE);
}

TEST(MessageQueueRegistry, HoldsSixtyFourQueuesAndSurvivesConcurrentUse)
{
    std::vector<uint32_t> ids;
    uint32_t out = 0;
    uint32_t r = 0;
    // Queues of one slot are created from 0x9000 on until the registry refuses one.
    for (uint32_t i = 0; (r = SYSMSGQ_CREATE(0x9000 + i, 1, 8, &out)) == SYSMSGQ_OK; ++i)
        ids.push_back(0x9000 + i);
    EXPECT_EQ(r, SYSMSGQ_FAILURE);
    // At most 64, since other queues of the process may already hold slots.
    EXPECT_LE(ids.size(), 64u);
    for (uint32_t i : ids)
        EXPECT_EQ(SYSMSGQ_DELETE(i), SYSMSGQ_OK);

    // Creating and deleting from several threads at once (the storage formats of several cameras).
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (uint32_t t = 0; t < 8; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                // Each thread has its own id, so the threads meet only in the registry, never on
                // one queue.
                uint32_t qid = SYSMSGQ_STORAGE_FORMAT_BASE + 0x100 + t, o = 0;
                if (SYSMSGQ_CREATE(qid, 2, 16, &o) != SYSMSGQ_OK) {
                    failures++;
                    continue;
                }
                uint32_t v = static_cast<uint32_t>(i), got = 0, len = 0;
                SYSMSGQ_SEND(qid, &v, 4, 0);
                // The value sent must come back unchanged within 100 ms, or the run counts as a
                // failure.
                if (SYSMSGQ_RECEIVE(qid, &got, 4, 100, &len) != SYSMSGQ_OK || got != v)
                    failures++;
                if (SYSMSGQ_DELETE(qid) != SYSMSGQ_OK)
                    failures++;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
