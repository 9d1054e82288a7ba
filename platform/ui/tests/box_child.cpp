// A program on the window layer that says it runs, shows one message box without a caption once the file
// its argument names exists, and prints the box's answer: started by the tests to see the box's title
// after the program's own file was replaced while it ran.
#include <QThread>
#include <cstdio>
#include <filesystem>

#include "app.h"
#include "message_box.h"

namespace {

class BoxApp : public CWinApp {
public:
    BOOL InitInstance() override
    {
        if (__argc < 2)
            return FALSE;
        std::puts("running");
        std::fflush(stdout);
        while (!std::filesystem::exists(__argv[1]))
            QThread::msleep(1);
        std::printf("%d\n", AfxMessageBox(L"This program's file was replaced while it ran."));
        std::fflush(stdout);
        return FALSE;
    }
};

BoxApp g_app;

}  // namespace

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
