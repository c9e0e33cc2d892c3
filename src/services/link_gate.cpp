#include "services/link_gate.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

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

// An address read by libcurl's own URL parser (curl_url, libcurl 7.62 or later), so
// that the host the game checks is the host libcurl and the system's opener see.
struct CurlAddress {
    struct Free {
        void operator()(CURLU* u) const { curl_url_cleanup(u); }
    };
    std::unique_ptr<CURLU, Free> url{curl_url()};
    CURLUcode status = CURLUE_OUT_OF_MEMORY;

    CurlAddress(std::string_view text, unsigned int flags) {
        // curl_url_set wants a C string; an address with a NUL in it is no address.
        if (url && text.find('\0') == std::string_view::npos)
            status = curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(),
                                  flags | CURLU_NON_SUPPORT_SCHEME);
        else if (url)
            status = CURLUE_MALFORMED_INPUT;
    }
    bool ok() const { return status == CURLUE_OK; }
    // The part, or nothing when the address has none (or could not be read).
    bool part(CURLUPart which, std::string* out) const {
        char* value = nullptr;
        if (!ok() || curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || !value) return false;
        if (out) *out = value;
        curl_free(value);
        return true;
    }
};

// "//authority/..." after the scheme: a host, and no user name or password.
bool hasHost(std::string_view url, std::string_view rest, std::string* why) {
    // libcurl reads one or three slashes as two; a link of ours has exactly two.
    if (rest.substr(0, 2) != "//" || rest.substr(2, 1) == "/") return refuse(why, "has no host");
    const CurlAddress address(url, 0);
    if (address.status == CURLUE_NO_HOST) return refuse(why, "has no host");
    if (address.status == CURLUE_BAD_PORT_NUMBER)
        return refuse(why, "has a port that is not a number from 0 to 65535");
    if (!address.ok()) return refuse(why, "is not a well-formed address");
    if (address.part(CURLUPART_USER, nullptr) || address.part(CURLUPART_PASSWORD, nullptr))
        return refuse(why, "carries a user name in its address");
    std::string host;
    if (!address.part(CURLUPART_HOST, &host) || host.empty()) return refuse(why, "has no host");
    return true;
}

}  // namespace

std::string linkHost(std::string_view url) {
    const CurlAddress address(url, 0);
    std::string host;
    return address.part(CURLUPART_HOST, &host) ? lower(host) : std::string();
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
    if (scheme == "https") return hasHost(url, rest, why);
    const bool listed = std::find(rules.extraSchemes.begin(), rules.extraSchemes.end(), scheme) !=
                        rules.extraSchemes.end();
    if (!listed || !schemeListable(scheme))
        return refuse(why, "uses the scheme \"" + scheme + "\", which is not allowed");
    if (scheme == "http" || rest.substr(0, 2) == "//") return hasHost(url, rest, why);
    // A listed scheme without an authority ("market:details?id=..."): libcurl reads
    // only addresses with one, so nothing is left to check but that there is more.
    if (rest.empty()) return refuse(why, "has nothing after its scheme");
    return true;
}

}  // namespace services
