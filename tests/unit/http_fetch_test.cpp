// The promotion fetch's redirects never downgrade: a transfer that starts on https is
// redirected only to https, while one on plain http may go to either. Played against
// real servers on 127.0.0.1: openssl's own TLS server (s_server, with a certificate
// made for the test) answering with redirects, and a plain HTTP one the downgrade
// would reach.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "services/http_fetch.h"

namespace {

namespace fs = std::filesystem;
using services::FetchResult;
using services::HttpFetch;

TEST(HttpFetchRedirects, OnlyHttpsAfterHttps) {
    struct Case {
        const char* url;
        const char* schemes;
    };
    const Case cases[] = {
        {"https://promo.example/p.json", "https"},
        {"HTTPS://promo.example/p.json", "https"},
        {"http://127.0.0.1:8080/p.json", "http,https"},
        {"promo.example/p.json", "http,https"},  // libcurl takes it as http
        {"HtTpS://promo.example/p.json", "https"},
        {"ftp://promo.example/p.json", "http,https"},
        {"", "http,https"},
    };
    for (const Case& c : cases) EXPECT_STREQ(services::redirectSchemes(c.url), c.schemes) << c.url;
}

int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

bool accepting(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return ok;
}

// Answers every request with one fixed 200 response and counts them.
class PlainServer {
  public:
    PlainServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listen_, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0) continue;
                const int fd = ::accept(listen_, nullptr, nullptr);
                if (fd < 0) continue;
                ++served_;
                char buf[4096];
                pollfd q{fd, POLLIN, 0};
                if (::poll(&q, 1, 1000) > 0) (void)::recv(fd, buf, sizeof buf, 0);
                const std::string out =
                    "HTTP/1.0 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nplaintext";
                (void)::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
                ::close(fd);
            }
        });
    }
    ~PlainServer() {
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    int port() const { return port_; }
    int served() const { return served_; }

  private:
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
};

FetchResult fetch(const std::string& url, const services::FetchLimits& limits) {
    HttpFetch f;
    f.start(url, limits);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!f.poll() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return f.result();
}

TEST(HttpFetchRedirects, AnHttpsStartIsNeverRedirectedToHttp) {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl is not installed: no local TLS server";
    const fs::path dir = fs::temp_directory_path() / ("mudline-tls-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "key.pem").string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                           key + " -out " + cert + " >/dev/null 2>&1")
                              .c_str()),
              0);

    const int tlsPort = freePort();
    const std::string tls = "https://127.0.0.1:" + std::to_string(tlsPort);
    // The server is started before this process has threads of its own; it reads
    // each page when asked for it.
    const pid_t server = ::fork();
    ASSERT_GE(server, 0);
    if (server == 0) {
        fs::current_path(dir);
        const std::string accept = "127.0.0.1:" + std::to_string(tlsPort);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execlp("openssl", "openssl", "s_server", "-quiet", "-HTTP", "-accept", accept.c_str(),
                 "-cert", cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    PlainServer plain;
    // s_server -HTTP sends each file as the whole response.
    auto page = [&](const char* name, const std::string& response) {
        std::ofstream(dir / name, std::ios::binary) << response;
    };
    page("down", "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:" +
                     std::to_string(plain.port()) + "/promo.json\r\nContent-Length: 0\r\n\r\n");
    page("across",
         "HTTP/1.0 302 Found\r\nLocation: " + tls + "/final\r\nContent-Length: 0\r\n\r\n");
    page("final", "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nsecure");

    for (int i = 0; i < 500 && !accepting(tlsPort); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    services::FetchLimits limits;
    limits.caFile = cert;
    limits.timeoutMs = 10000;
    // TLS works, and an https redirect to https is followed...
    const FetchResult across = fetch(tls + "/across", limits);
    EXPECT_TRUE(across.succeeded()) << across.error;
    EXPECT_EQ(across.body, "secure");
    // ...but one down to plain http is refused before the plain server is asked.
    const FetchResult down = fetch(tls + "/down", limits);
    EXPECT_FALSE(down.succeeded()) << "followed to http: " << down.body;
    EXPECT_EQ(down.outcome, FetchResult::Outcome::NetworkError);
    EXPECT_EQ(plain.served(), 0);
    // A plain start still reaches the plain server.
    EXPECT_EQ(
        fetch("http://127.0.0.1:" + std::to_string(plain.port()) + "/promo.json", limits).body,
        "plaintext");

    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    fs::remove_all(dir);
}

}  // namespace
