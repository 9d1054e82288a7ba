// A program linked with libqlx.so that returns from main while a camera is connected ends quietly.
#include "camera_sim_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

TEST(Exit, ReturningFromMainWithACameraConnectedEndsQuietly)
{
    camera_sim::Process cam;
    // Appended piece by piece: GCC 12 takes the concatenation of the literals for a write past a string.
    std::string command = "'";
    command += QLX_EXIT_PROBE_PATH;
    command += "' " + cam.options().address + " " + cam.options().password + " 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string printed;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, out))
        printed.append(buffer, n);
    int status = pclose(out);
    ASSERT_TRUE(WIFEXITED(status)) << printed;
    EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
    EXPECT_EQ(printed, "");
}

}  // namespace
