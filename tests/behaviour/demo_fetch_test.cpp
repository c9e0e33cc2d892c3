// The promotion button against a real HTTP server on 127.0.0.1: each answer leaves
// the button and the saved "Jlink" as the player should see them, and no frame waits
// for the network.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/log.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/store.h"
#include "game/frontend/demo.h"
#include "services/game_config.h"
#include "support/game_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// A small HTTP/1.0 server: one thread accepts, one thread per connection answers by
// the request's path. "/hang" reads the request and never answers.
class TestServer {
  public:
    // The socket is bound and listening before the accept thread starts, so a client can connect
    // as soon as the constructor returns; connections made before the first accept wait in the
    // backlog of 16.
    TestServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // getsockname below reads back the number that url() needs.
        addr.sin_port = 0;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 16) != 0)
            throw std::runtime_error("test server: cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // The order matters: the accept thread is the one that adds to workers_, so it is joined
    // before that vector is walked. The loops poll for 20 ms at a time and then look at stop_,
    // which keeps the joins short. The listening socket closes last, when no thread uses it.
    ~TestServer() {
        stop_ = true;
        acceptor_.join();
        for (std::thread& t : workers_) t.join();
        ::close(listen_);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int hangingOpen() const { return hanging_; }

  private:
    // Any header passed in extra must end with its own CRLF, because Content-Length follows it
    // directly.
    static std::string response(const std::string& status, const std::string& body,
                                const std::string& extra = "") {
        return "HTTP/1.0 " + status + "\r\nContent-Type: application/json\r\n" + extra +
               "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
               body;
    }

    std::string answer(const std::string& path) const {
        const std::string good =
            R"({"Name":"https://promo.example/new-game","ImageURL":"https://promo.example/p.png"})";
        if (path == "/good") return response("200 OK", good);
        // The body is the good record, so the status alone has to make the client reject it.
        if (path == "/missing") return response("404 Not Found", good);
        if (path == "/notjson") return response("200 OK", "<html>hello</html>");
        if (path == "/array") return response("200 OK", "[" + good + "]");
        // 10u << 20 is 10,485,760 spaces. JSON allows leading whitespace, so the text is still a
        // valid record and size is what sets it apart from "/good".
        if (path == "/big") return response("200 OK", std::string(10u << 20, ' ') + good);
        // Well-formed JSON, 30000 arrays deep: it tests how a parser copes with nesting, not with
        // bad syntax.
        if (path == "/deep")
            return response("200 OK", std::string(30000, '[') + std::string(30000, ']'));
        if (path == "/numbername") return response("200 OK", R"({"Name":5,"ImageURL":""})");
        if (path == "/noimage") return response("200 OK", R"({"Name":"https://promo.example/x"})");
        // The J delimiter is needed because the text contains a parenthesis followed by a quote,
        // which would end a plain raw string early.
        if (path == "/badname")
            return response("200 OK", R"J({"Name":"javascript:alert(1)","ImageURL":""})J");
        if (path == "/spacename")
            return response("200 OK", R"({"Name":"https://promo.example/a b","ImageURL":""})");
        if (path == "/tofile") return response("302 Found", "", "Location: file:///etc/passwd\r\n");
        // The redirect points back at itself, so the fetch ends only if the client limits
        // redirects or time.
        if (path == "/loop") return response("302 Found", "", "Location: /loop\r\n");
        return response("404 Not Found", "");
    }

    void acceptLoop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Runs on its own thread and owns fd, which it closes on the way out. The request may arrive
    // in pieces, so it is gathered until the blank line that ends the headers.
    void serve(int fd) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        const std::size_t sp = request.find(' ');
        // For "GET /good HTTP/1.1" the spaces are at 3 and 9, so this takes 9 - 3 - 1 = 5
        // characters from index 4: "/good". If the client left without sending anything, the path
        // is empty and gets the 404 answer.
        const std::string path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
        if (path == "/hang") {
            // Counted after the headers have been read, so a test that sees 1 knows the request
            // really arrived.
            ++hanging_;
            // Hold the connection until the client goes away or the test ends.
            while (!stop_) {
                pollfd p{fd, POLLIN, 0};
                // recv returning 0 or less means the client has closed or the connection failed;
                // further bytes are read and dropped.
                if (::poll(&p, 1, 20) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0) break;
            }
            --hanging_;
        } else {
            const std::string out = answer(path);
            std::size_t sent = 0;
            while (sent < out.size() && !stop_) {
                // send may take just part of a large body, hence the loop. MSG_NOSIGNAL turns a
                // write to a closed connection into an error return; otherwise SIGPIPE would end
                // the whole test process.
                const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;  // the client stopped reading
                sent += static_cast<std::size_t>(n);
            }
        }
        ::close(fd);
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> hanging_{0};
    std::thread acceptor_;
    std::vector<std::thread> workers_;
};

constexpr const char* kOldLink = "https://old.example/kept";

class DemoFetchTest : public testing_support::GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        // The configuration is shared beyond this fixture, so the old one is kept here and put
        // back in TearDown.
        saved = services::GameConfig::current();
        services::GameConfig c;
        c.fetchTimeoutSeconds = 0.5f;  // the never-answering server must not hold the test up
        services::GameConfig::setCurrent(c);
        store->setString("Jlink", kOldLink);
    }
    void TearDown() override { services::GameConfig::setCurrent(saved); }

    // A scene with the promotion button (hidden at load, as the menu has it) and Demo.
    game::Demo& promo(const std::string& url) {
        // url is captured by copy, so the scene builder does not depend on the lifetime of the
        // caller's string.
        engine->registerScene("Promo", [url](eng::Scene& s) {
            eng::GameObject& btn = s.create("CustomBtn");
            btn.setActive(false);
            auto& demo = s.create("Promotion").add<game::Demo>();
            demo.CustomBtn = btn;
            demo.jsonURL = url;
        });
        load("Promo");
        return component<game::Demo>("Promotion");
    }

    // Frames until the fetch has ended; the longest frame, in milliseconds.
    double runUntilDone(game::Demo& demo) {
        double longest = 0.0;
        // A cap on real time, so a fetch that never ends fails the expectation below instead of
        // hanging the run.
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (demo.fetching() && Clock::now() < until) {
            const auto t0 = Clock::now();
            engine->frame(1.0f / 60.0f);
            // The clock covers engine->frame alone; the sleep afterwards is not counted.
            longest = std::max(
                longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the rest of a frame
        }
        EXPECT_FALSE(demo.fetching());
        return longest;
    }

    TestServer server;
    services::GameConfig saved;
};

TEST_F(DemoFetchTest, OnlyAGoodRecordShowsTheButtonAndReplacesJlink) {
    struct Case {
        const char* path;
        bool shown;
    };
    const Case cases[] = {
        {"/good", true},     {"/missing", false},   {"/notjson", false},    {"/array", false},
        {"/big", false},     {"/deep", false},      {"/numbername", false}, {"/noimage", false},
        {"/badname", false}, {"/spacename", false}, {"/hang", false},       {"/tofile", false},
        {"/loop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // "/good" comes first and replaces the link, so without this reset the later cases would
        // start from the new one.
        store->setString("Jlink", kOldLink);
        game::Demo& demo = promo(server.url(c.path));
        // Nothing can open a stale link before the fetch has succeeded.
        EXPECT_FALSE(object("CustomBtn").activeSelf());
        const double longest = runUntilDone(demo);
        EXPECT_EQ(object("CustomBtn").activeSelf(), c.shown);
        EXPECT_EQ(store->getString("Jlink"), c.shown ? "https://promo.example/new-game" : kOldLink);
        // Waiting for the network costs a frame nothing; a blocking fetch would take
        // the whole half-second time limit (or the 10 MB body) in one frame.
        EXPECT_LT(longest, 100.0);
        RecordProperty(std::string("longest_frame_ms") + c.path, std::to_string(longest));
    }
    EXPECT_TRUE(logged->contains("promotion link refused"));
}

TEST_F(DemoFetchTest, ARequestEndsWithItsObjectOrItsScene) {
    game::Demo& demo = promo(server.url("/hang"));
    engine->frame(1.0f / 60.0f);
    // Frames keep running while waiting, until the server has counted the request as open.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (server.hangingOpen() == 0 && Clock::now() < until) engine->frame(1.0f / 60.0f);
    ASSERT_EQ(server.hangingOpen(), 1);

    // Switched off: the request is dropped at once and the connection closes.
    demo.gameObject().setActive(false);
    EXPECT_FALSE(demo.fetching());
    // No frames run in this wait, so the connection has to close without the engine's help.
    while (server.hangingOpen() > 0 && Clock::now() < until + std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(server.hangingOpen(), 0);
    EXPECT_FALSE(object("CustomBtn").activeSelf());

    // Back on, this scene start's fetch runs again; the scene then unloads mid-request.
    demo.gameObject().setActive(true);
    EXPECT_TRUE(demo.fetching());
    engine->registerScene("Empty", [](eng::Scene&) {});
    // demo belongs to the scene being replaced, so the reference must not be used from here on.
    engine->loadScene("Empty");
    engine->frame(1.0f / 60.0f);
    while (server.hangingOpen() > 0 && Clock::now() < until + std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(server.hangingOpen(), 0);
    EXPECT_EQ(store->getString("Jlink"), kOldLink);
}

TEST_F(DemoFetchTest, ATamperedJlinkIsRefusedWhenOpened) {
    game::Demo& demo = promo(server.url("/missing"));
    runUntilDone(demo);
    // Written straight to the store after the fetch has ended, so the check has to happen in
    // OpenLink itself.
    store->setString("Jlink", "javascript:alert(document.cookie)");
    demo.OpenLink();
    EXPECT_TRUE(logged->contains("link refused"));
}

TEST_F(DemoFetchTest, WithTheFetchOffTheButtonStaysHiddenAndNoRequestIsMade) {
    services::GameConfig c = services::GameConfig::current();
    // Must be set before promo() loads the scene. The address is the good one, so the switch is
    // what keeps the button hidden.
    c.fetchPromotion = false;
    services::GameConfig::setCurrent(c);
    game::Demo& demo = promo(server.url("/good"));
    EXPECT_FALSE(demo.fetching());
    frames(3);
    EXPECT_FALSE(object("CustomBtn").activeSelf());
    EXPECT_EQ(store->getString("Jlink"), kOldLink);
}

}  // namespace
