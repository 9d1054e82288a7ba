#pragma once
// Tests that run in a program folder of their own: the launcher's files are relative to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "temp_dir.h"

class InProgramFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(before_, sizeof before_), nullptr);
        ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(before_), 0); }

    suite::TempDir folder_;

private:
    char before_[PATH_MAX];
};
