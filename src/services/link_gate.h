#pragma once
// The one check every link passes before the game hands it to the system's opener:
// links fetched from the network, the saved "Jlink" (which may predate this check or
// have been edited), and the game's own configured addresses alike.
//
// A link passes when it is at most kMaxLinkBytes long, holds only the printable ASCII
// characters a URL may contain (no whitespace, control characters, NUL, quotes,
// angle brackets or backslashes), and is an absolute https link with a host, or uses
// one of the extra schemes the configuration lists (none by default). http, when
// listed, needs a host too. Local and script schemes (file, data, javascript,
// vbscript, about) never pass, whatever the configuration says. Addresses with a host
// are read by libcurl's own URL parser (curl_url, libcurl 7.62 or later), the one
// the promotion fetch uses too, so a port must be a number from 0 to 65535 and a host
// one libcurl would look up.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace services {

inline constexpr std::size_t kMaxLinkBytes = 2048;

struct LinkRules {
    // Lower-case scheme names allowed besides https ("http", "market", ...).
    std::vector<std::string> extraSchemes;
};

// True when `url` may be opened; otherwise false with the reason in `why`.
bool linkAllowed(std::string_view url, const LinkRules& rules, std::string* why = nullptr);

// The host of an absolute link as libcurl reads it (curl_url), lower-cased, brackets
// kept for IPv6 literals; empty when there is none or the link cannot be read.
std::string linkHost(std::string_view url);
// Whether the link's host is this machine (127.0.0.1, localhost or [::1]).
bool isLoopbackLink(std::string_view url);

// Whether `scheme` is a syntactically valid scheme name that a configuration may
// list (never file, data, javascript, vbscript or about).
bool schemeListable(std::string_view scheme);

}  // namespace services
