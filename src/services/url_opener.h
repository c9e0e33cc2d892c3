#pragma once
// Opens links in the player's browser or store application. On Linux that is
// `xdg-open`, started with posix_spawnp and the link as its one argument: no shell
// ever sees the link. Its exit is collected by reap(), which never waits, so opening a
// link costs a frame nothing; the app reaps once per frame.

#include <sys/types.h>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {
class Log;
}

namespace services {

struct LinkRules;

class UrlOpener {
  public:
    // `program` is looked up on PATH like a command would be.
    explicit UrlOpener(std::string program = "xdg-open");
    ~UrlOpener();
    UrlOpener(const UrlOpener&) = delete;
    UrlOpener& operator=(const UrlOpener&) = delete;

    // The process's opener: the one the app set, else a default xdg-open one.
    static UrlOpener& instance();
    static void setInstance(UrlOpener* opener);

    // Checks `url` with the link gate and starts the opener for it. A refused link
    // or an opener that cannot be started is logged as an error; false then.
    bool open(std::string_view url, const LinkRules& rules, eng::Log& log);

    // A mail draft with `subject` and `body` (percent-encoded into a mailto: link
    // that the game builds itself, so it passes no gate for fetched links).
    bool openMailDraft(std::string_view subject, std::string_view body, eng::Log& log);

    // Collects the exit of every opener that has finished; never blocks.
    void reap();
    std::size_t running() const { return children_.size(); }

    // A link that passed the gate but could not be opened: the opener could not be
    // started, or it ended with an error (no browser to hand the link to). Its
    // address has been put on the clipboard when there is one (`copied`), so the
    // player can paste it into a browser of their own.
    struct Failure {
        std::string url;
        bool copied = false;
    };
    // The oldest failure not yet told to the player, taken off the list.
    std::optional<Failure> takeFailure();

  private:
    struct Child {
        pid_t pid;
        std::string url;  // told to the player if it fails; empty for a mail draft
    };
    bool launch(const std::string& url, bool tell, eng::Log& log);
    void failed(const std::string& url);

    std::string program_;
    std::vector<Child> children_;
    std::deque<Failure> failures_;
};

// What the screen says about a link that could not be opened.
std::string linkFailureText(const UrlOpener::Failure& f);

// "mailto:?subject=...&body=..." with both texts percent-encoded (RFC 6068).
std::string mailDraftLink(std::string_view subject, std::string_view body);

}  // namespace services
