// Main of the real-window tests: a private X server with a window manager, Qt on it, the virtual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui_clock.h"
#include "x_session.h"

// Qt's X platform opens the message bus library, which keeps a buffer to the end of the process; the leak
// check of the sanitizer build leaves that one out. (Read by the sanitizer when present, unused otherwise.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();
    if (!xtest::StartSession()) {
        std::fprintf(stderr, "no X server with a window manager (Xvfb, openbox, wmctrl installed?)\n");
        xtest::StopSession();
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int code = 0;
    {
        QApplication application(argc, argv);
        ui::UseVirtualClock();
        code = RUN_ALL_TESTS();
    }
    xtest::StopSession();
    return code;
}
