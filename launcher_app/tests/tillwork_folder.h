#pragma once
// The launcher's program folder for its dialog tests: .\PelanoInfo naming portal_sim (in the test's
// process, real TLS), ./LuncherInfo listing the test child in its modes and a missing program, and an
// account whose password and e-mail address hold characters the form must encode, with a Japanese camera
// name. SelectCamera names that camera.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "handoff_block.h"
#include "portal_api.h"
#include "program_folder.h"
#include "tillwork_resources.h"
#include "winhttp.h"

class TillworkFolder : public InProgramFolder {
protected:
    // Buttons of ./LuncherInfo, in file order.
    enum App { kReady, kMissing, kNever, kCrash };
    static constexpr const wchar_t* kEmail = L"user+1@example.com";
    static constexpr const wchar_t* kPassword = L"p&s=w+d";
    // A key of the issued length, so that a trace of it anywhere is found.
    static constexpr const char* kApiKey = "TESTAPIKEY0TESTAPIKEY0TESTAPIKEY0TESTA";
    static constexpr const char* kKitchenName = "\xE7\x8E\x84\xE9\x96\xA2";  // UTF-8 of a Japanese word

    void SetUp() override
    {
        InProgramFolder::SetUp();
        setenv("SUITE_HANDOFF_BLOCK", ("TEST_TILLWORK_" + std::to_string(getpid())).c_str(), 1);
        winhttp::SetCaFile(server_.caFile());
        std::ofstream("PelanoInfo") << "[Information]\r\nPortalUrl=https://" << server_.host()
                                    << "\r\nApiKey=" << kApiKey << "\r\n";
        std::ofstream("LuncherInfo", std::ios::binary) << "\xEF\xBB\xBF"
                                                       << "child ready seen\tRecognition\r\n"
                                                          "missing.exe 2\tMonitoring\r\n"
                                                          "child never seen\tSilent\r\n"
                                                          "child crash seen\tFragile\r\n";
        std::filesystem::copy_file(TEST_CHILD, "child");
        api_.account({"user+1@example.com",
                      "p&s=w+d",
                      {{"CAMERA0UID0000000001", kKitchenName, "00-11-22-33-44-55", 50, 0, "user+1@example.com"},
                       {"CAMERA0UID0000000002", "Attic", "66-77-88-99-AA-BB", 50, 0, "user+1@example.com"}},
                      kApiKey});
        std::ofstream("TillworkApp.ini") << "[AppInfo]\r\nSelectCamera=00-11-22-33-44-55\r\n";
        tillwork::RegisterResources();
    }
    void TearDown() override
    {
        server_.releaseHung();
        unsetenv("SUITE_HANDOFF_BLOCK");
        InProgramFolder::TearDown();
    }

    static std::string FileBytes(const char* name)
    {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // What the test child saw of the hand-off block, and its process id.
    static std::string Seen() { return FileBytes("seen"); }
    static pid_t SeenPid()
    {
        pid_t pid = 0;
        std::ifstream("seen.pid") >> pid;
        return pid;
    }
    static void ForgetSeen()
    {
        std::filesystem::remove("seen");
        std::filesystem::remove("seen.pid");
    }

    portal_sim::Server server_;
    portal_sim::PortalApi api_{server_};
};
