// portal_sim as a process of its own, for the demo and for trying a client by hand.
//
//   portal_sim [--address 127.0.0.1] [--port 0] --pki-dir DIR [--ready-file PATH]
//              [--answer CAMERA_ID,TOKEN,STATUS]... [--others STATUS] [--wrong-host]
//              [--account EMAIL,PASSWORD] [--api-key KEY] [--camera ID,NAME,MAC]...
//              [--script PAGE=REPLY]... [--chunk BYTES] [--request-log DIR]
//
// TOKEN empty stands for any token; STATUS is an HTTP status or "hang". The CA certificate for the
// client is DIR/ca.pem. The portal pages answer for the account and its cameras (UTF-8 names); PAGE is
// login.php, getCameraList.php or logout.php and REPLY a name of CannedReply. Prints "portal_sim ready <host>" (and writes it to the ready file) once it
// listens; SIGTERM or SIGINT ends it.
#include "portal_api.h"
#include "portal_server.h"
#include "sim_main.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Status(const std::string& text) { return text == "hang" ? portal_sim::hang : std::stoi(text); }

// "a,b,c" split at its commas.
std::vector<std::string> Fields(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t comma; (comma = text.find(',', at)) != std::string::npos; at = comma + 1)
        out.push_back(text.substr(at, comma - at));
    out.push_back(text.substr(at));
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    portal_sim::ServerOptions options;
    std::string readyFile;
    std::vector<std::string> answers;
    std::string others;
    portal_sim::PortalAccount account;
    std::vector<std::string> scripts;
    size_t chunk = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--wrong-host") {
            options.wrongHostCertificate = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "portal_sim: %s needs a value\n", a.c_str());
            return 2;
        }
        std::string v = argv[++i];
        if (a == "--address")
            options.address = v;
        else if (a == "--port")
            options.port = static_cast<uint16_t>(std::stoi(v));
        else if (a == "--pki-dir")
            options.pkiDir = v;
        else if (a == "--ready-file")
            readyFile = v;
        else if (a == "--answer")
            answers.push_back(v);
        else if (a == "--others")
            others = v;
        else if (a == "--api-key")
            account.apiKey = v;
        else if (a == "--script")
            scripts.push_back(v);
        else if (a == "--chunk")
            chunk = std::stoul(v);
        else if (a == "--request-log")
            options.requestLogDir = v;
        else if (a == "--account" && Fields(v).size() == 2) {
            account.email = Fields(v)[0];
            account.password = Fields(v)[1];
        } else if (a == "--camera" && Fields(v).size() == 3)
            account.cameras.push_back({Fields(v)[0], Fields(v)[1], Fields(v)[2], 50, 0, account.email});
        else {
            std::fprintf(stderr, "portal_sim: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (options.pkiDir.empty()) {
        std::fprintf(stderr, "portal_sim: --pki-dir is needed, the client must find the CA there\n");
        return 2;
    }
    sim_main::BlockStopSignals();
    try {
        portal_sim::Server server(options);
        for (const auto& answer : answers) {
            size_t c1 = answer.find(','), c2 = answer.rfind(',');
            if (c1 == std::string::npos || c1 == c2)
                throw std::invalid_argument("--answer is CAMERA_ID,TOKEN,STATUS");
            server.cameraIds().answer(answer.substr(0, c1), answer.substr(c1 + 1, c2 - c1 - 1),
                                      Status(answer.substr(c2 + 1)));
        }
        if (!others.empty())
            server.cameraIds().answerOthers(Status(others));
        portal_sim::PortalApi portal(server);
        portal.account(account);
        portal.chunkReplies(chunk);
        for (const auto& script : scripts) {
            size_t eq = script.find('=');
            auto reply = eq == std::string::npos ? std::nullopt : portal_sim::CannedReply(script.substr(eq + 1));
            if (!reply)
                throw std::invalid_argument("--script is PAGE=REPLY with a known reply: " + script);
            portal.script("/qlx/api/" + script.substr(0, eq), *reply);
        }
        sim_main::AnnounceReady("portal_sim", server.host(), readyFile);
        sim_main::WaitForStop();
        server.releaseHung();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "portal_sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
