// Main of window tests: headless Qt, the virtual clock, then the tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "ui_clock.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    ui::UseVirtualClock();
    return RUN_ALL_TESTS();
}
