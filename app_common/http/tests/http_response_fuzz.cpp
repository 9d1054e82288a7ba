// libFuzzer target for HTTP responses: a server on loopback answers every request with the input's bytes
// and closes, and the HTTP client reads them as the portal client does (status, headers, content type,
// cookies, the body up to its announced length).
#include "connection.h"
#include "fuzz_budget.h"

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

class Server {
public:
    Server()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 4);
        socklen_t length = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
        port_ = ntohs(addr.sin_port);
        std::thread([this] { serve(); }).detach();  // lives as long as the fuzzing process
    }
    int port() const { return port_; }
    void answer(const uint8_t* data, size_t size)
    {
        std::lock_guard<std::mutex> lock(m_);
        answer_.assign(reinterpret_cast<const char*>(data), size);
    }

private:
    void serve()
    {
        for (;;) {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(m_);
                answer = answer_;
            }
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::mutex m_;
    std::string answer_;
};

}  // namespace

void FuzzOne(const uint8_t* data, size_t size)
{
    static Server server;
    static CHTTPConnection* connection = [] {
        auto* c = new CHTTPConnection;
        c->Connect(CWideString((L"http://127.0.0.1:" + std::to_wstring(server.port())).c_str()), 0);
        return c;
    }();
    server.answer(data, size);
    CHttpRequest request;
    request.method = kHttpGet;
    request.path = L"/qlx/api/getCameraList.php";
    CHttpResponse response;
    int32_t received = 0;
    if (connection->SendRequest(0, &request) == 0)
        connection->ReceiveResponse(2000, &received, &response);
}
