/*
 * Turns the decoder's tarn_live_counts into verdicts for whole-path tests: whether the pipeline
 * has drained, and whether every missing picture has a counted cause. Failure messages carry the
 * counts in one line. UDP datagram drops are read from the kernel's socket table and included
 * among the causes.
 */
#include "picture_accounting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace live_test {

bool pictures_drained(const tarn_live_counts& counts, uint32_t lastStamp)
{
    // Allows one taken picture to remain unended: taken 50 with 49 ended counts as drained.
    return counts.last_taken_stamp == lastStamp && counts.pictures_ended() + 1 >= counts.pictures_taken;
}

void expect_pictures_accounted(const tarn_live_counts& counts, size_t sent, size_t shown, uint64_t socketDrops)
{
    SCOPED_TRACE(describe(counts) + ", socket drops " + std::to_string(socketDrops));
    const uint32_t taken = counts.pictures_taken;
    // Each picture taken ends once; the last one stays in the demultiplexer.
    EXPECT_EQ(counts.pictures_ended() + 1, taken);
    EXPECT_LE(taken, sent);
    EXPECT_EQ(counts.pictures_shown, shown);
    // Lost means never taken plus taken but unrepaired. The min keeps the subtraction from
    // wrapping if taken exceeds sent: sent 100, taken 97 and unrepaired 2 give 5.
    const size_t lost = (sent - std::min<size_t>(taken, sent)) + counts.pictures_unrepaired;
    const live_stream_losses& losses = counts.video_losses;
    const uint64_t causes = losses.late_blocks + losses.old_sequence_blocks + losses.before_base_blocks +
                            losses.time_line_blocks + socketDrops;
    // Causes are checked only when something was lost, since late or dropped blocks may have been
    // repaired.
    if (lost > 0) {
        EXPECT_GT(causes, 0u) << lost << " pictures lost without a cause";
    }
    EXPECT_EQ(counts.pictures_damaged, 0u);
    // Skipped or undecoded pictures are only expected after a loss.
    if (counts.pictures_skipped + counts.pictures_undecoded > 0) {
        EXPECT_GT(lost, 0u) << "pictures skipped or not decoded after no loss";
    }
}

std::string describe(const tarn_live_counts& c)
{
    std::ostringstream out;
    out << "taken " << c.pictures_taken << " (last " << c.last_taken_stamp << "), shown " << c.pictures_shown
        << ", late " << c.pictures_late << ", unrepaired " << c.pictures_unrepaired << ", damaged "
        << c.pictures_damaged << ", skipped " << c.pictures_skipped << ", undecoded " << c.pictures_undecoded
        << ", list full " << c.pictures_list_full << "; video blocks late " << c.video_losses.late_blocks << ", old "
        << c.video_losses.old_sequence_blocks << ", before the time base " << c.video_losses.before_base_blocks
        << ", off the time line " << c.video_losses.time_line_blocks << ", unusable groups "
        << c.video_losses.unusable_groups;
    return out.str();
}

uint64_t udp_socket_drops(const std::string& address, uint16_t port)
{
    in_addr ip{};
    // An address that is not dotted IPv4 gives 0.
    if (inet_pton(AF_INET, address.c_str(), &ip) != 1)
        return 0;
    // The kernel writes the address as the hex of its 32-bit value in host order, then ":port".
    char local[32];
    snprintf(local, sizeof local, "%08X:%04X", ip.s_addr, port);
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, at, field;
        fields >> slot >> at;
        if (at != local)
            continue;
        // rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ref pointer drops
        for (int i = 0; i < 10; ++i)
            fields >> field;
        uint64_t drops = 0;
        fields >> drops;
        // Only the first matching socket's drops are returned.
        return drops;
    }
    return 0;
}

}  // namespace live_test
