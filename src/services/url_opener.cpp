#include "services/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>
#include <cerrno>
#include <cstring>

#include "engine/log.h"
#include "services/clipboard.h"
#include "services/link_gate.h"

extern char** environ;

namespace services {

namespace {
UrlOpener* gOpener = nullptr;

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}
}  // namespace

std::string mailDraftLink(std::string_view subject, std::string_view body) {
    return "mailto:?subject=" + percentEncode(subject) + "&body=" + percentEncode(body);
}

UrlOpener::UrlOpener(std::string program) : program_(std::move(program)) {}

UrlOpener::~UrlOpener() {
    reap();  // whatever still runs is left to finish on its own
}

UrlOpener& UrlOpener::instance() {
    static UrlOpener fallback;
    return gOpener ? *gOpener : fallback;
}

void UrlOpener::setInstance(UrlOpener* opener) {
    gOpener = opener;
}

bool UrlOpener::open(std::string_view url, const LinkRules& rules, eng::Log& log) {
    std::string why;
    if (!linkAllowed(url, rules, &why)) {
        // The link itself may be long or hold anything: show only its start.
        std::string shown(url.substr(0, 80));
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        log.error("link refused (" + why + "): " + shown + (url.size() > 80 ? "..." : ""));
        return false;
    }
    return launch(std::string(url), true, log);
}

bool UrlOpener::openMailDraft(std::string_view subject, std::string_view body, eng::Log& log) {
    const std::string link = mailDraftLink(subject, body);
    // Encoded texts cannot make the link long enough to matter, but keep the same limit.
    if (link.size() > kMaxLinkBytes * 4) {
        log.error("mail draft refused: the share text is too long");
        return false;
    }
    return launch(link, false, log);
}

bool UrlOpener::launch(const std::string& url, bool tell, eng::Log& log) {
    reap();
    // The argument vector: the program and the link, nothing else. The link has
    // passed the gate (or is our own mailto:), so it never starts with '-'.
    std::vector<char> prog(program_.begin(), program_.end());
    prog.push_back('\0');
    std::vector<char> arg(url.begin(), url.end());
    arg.push_back('\0');
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, prog.data(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        log.error("could not start " + program_ + " to open a link: " + std::strerror(rc));
        if (tell) failed(url);
        return false;
    }
    children_.push_back({pid, tell ? url : std::string()});
    return true;
}

void UrlOpener::failed(const std::string& url) {
    failures_.push_back({url, setClipboardText(url)});
    // A player who clicks on and on without a browser gets the latest few.
    while (failures_.size() > 4) failures_.pop_front();
}

std::optional<UrlOpener::Failure> UrlOpener::takeFailure() {
    if (failures_.empty()) return std::nullopt;
    Failure f = std::move(failures_.front());
    failures_.pop_front();
    return f;
}

std::string linkFailureText(const UrlOpener::Failure& f) {
    return std::string("Could not open a browser. ") +
           (f.copied ? "The address is copied:\n" : "The address is:\n") + f.url;
}

void UrlOpener::reap() {
    for (auto it = children_.begin(); it != children_.end();) {
        int status = 0;
        const pid_t r = waitpid(it->pid, &status, WNOHANG);
        if (r == it->pid || (r < 0 && errno == ECHILD)) {
            // xdg-open ends with an error when it finds nothing to open the link with.
            const bool ok = r != it->pid || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
            if (!ok && !it->url.empty()) failed(it->url);
            it = children_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace services
