/*
 * Decides whether a URL string may be opened, and picks the host out of one, by slicing string
 * views instead of building a parsed URL. linkAllowed checks length, characters, scheme and then
 * the part after the scheme; the first check that fails gives its reason through refuse and ends
 * the call. linkHost works apart from that: it gives no reason and skips over a user part that
 * hasHost refuses, so getting a host from it does not mean the link passed. Nothing here keeps
 * state between calls.
 */
#include "services/link_gate.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace services {

namespace {

bool refuse(std::string* why, std::string_view reason) {
    if (why) *why = std::string(reason);
    return false;
}

// Characters a URL may hold as they are (RFC 3986 unreserved, reserved and '%'),
// less the single quote, which no address of ours needs and which shells and
// desktop launchers treat specially.
bool urlChar(unsigned char c) {
    // The parameter is unsigned because isalnum is undefined for negative values other than EOF,
    // which a plain char above 0x7f could become.
    if (std::isalnum(c)) return true;
    static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&()*+,;=%";
    return kAllowed.find(static_cast<char>(c)) != std::string_view::npos;
}

bool schemeChar(char c, bool first) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) return true;
    return !first && (std::isdigit(u) || c == '+' || c == '-' || c == '.');
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return out;
}

constexpr std::array<std::string_view, 5> kNeverAllowed = {"file", "data", "javascript", "vbscript",
                                                           "about"};

bool validSchemeName(std::string_view s) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!schemeChar(s[i], i == 0)) return false;
    return true;
}

// The host of "//authority/..." (no user part, no port); empty when there is none.
bool hasHost(std::string_view rest, std::string* why) {
    if (rest.substr(0, 2) != "//") return refuse(why, "has no host");
    std::string_view authority = rest.substr(2);
    // Without a '/', '?' or '#' the search gives npos and substr keeps everything. From
    // "//example.com:8080/a" this leaves "example.com:8080", and the port is cut off below.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos)
        return refuse(why, "carries a user name in its address");
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {  // an IPv6 literal
        const std::size_t close = host.find(']');
        // A close of 1 means "[]", brackets with nothing between them. The literal is cut at its
        // bracket because it holds colons of its own.
        if (close == std::string_view::npos || close == 1) return refuse(why, "has no host");
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if (host.empty()) return refuse(why, "has no host");
    return true;
}

}  // namespace

std::string linkHost(std::string_view url) {
    const std::size_t colon = url.find(':');
    // When the colon is the last character, colon + 1 equals the size, which substr accepts and
    // answers with an empty view.
    if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//") return {};
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        return close == std::string_view::npos ? std::string()
                                               : lower(authority.substr(0, close + 1));
    }
    return lower(authority.substr(0, authority.find(':')));
}

bool isLoopbackLink(std::string_view url) {
    const std::string host = linkHost(url);
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool schemeListable(std::string_view scheme) {
    if (!validSchemeName(scheme)) return false;
    const std::string s = lower(scheme);
    return std::find(kNeverAllowed.begin(), kNeverAllowed.end(), s) == kNeverAllowed.end();
}

bool linkAllowed(std::string_view url, const LinkRules& rules, std::string* why) {
    if (url.empty()) return refuse(why, "is empty");
    if (url.size() > kMaxLinkBytes) return refuse(why, "is longer than 2048 bytes");
    for (const char c : url)
        if (!urlChar(static_cast<unsigned char>(c)))
            return refuse(why,
                          "holds a space, control, quote or other character a link may not hold");
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || !validSchemeName(url.substr(0, colon)))
        return refuse(why, "has no scheme");
    const std::string scheme = lower(url.substr(0, colon));
    const std::string_view rest = url.substr(colon + 1);
    if (scheme == "https") return hasHost(rest, why);
    const bool listed = std::find(rules.extraSchemes.begin(), rules.extraSchemes.end(), scheme) !=
                        rules.extraSchemes.end();
    // The second test keeps "file" and its like out even when the configuration lists them.
    if (!listed || !schemeListable(scheme))
        return refuse(why, "uses the scheme \"" + scheme + "\", which is not allowed");
    // A listed scheme without "//", as in "market:abc", needs just some text after the colon,
    // while "http:abc" fails in hasHost.
    if (scheme == "http" || rest.substr(0, 2) == "//") return hasHost(rest, why);
    if (rest.empty()) return refuse(why, "has nothing after its scheme");
    return true;
}

}  // namespace services
