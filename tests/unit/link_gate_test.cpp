// The link gate: which links the game may hand to the system's opener.

#include <gtest/gtest.h>

#include <string>

#include "services/link_gate.h"

namespace {

using services::linkAllowed;
using services::LinkRules;

struct Case {
    // A std::string and not a char pointer, so that a case can hold a zero byte in the middle.
    std::string url;
    bool allowed;
};

void expectAll(const std::vector<Case>& cases, const LinkRules& rules) {
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(linkAllowed(c.url, rules, &why), c.allowed)
            << "link: " << c.url << " (" << why << ")";
        // Every refusal must also give a reason; for an allowed link the text is not checked.
        if (!c.allowed) {
            EXPECT_FALSE(why.empty()) << c.url;
        }
    }
}

TEST(LinkGate, AcceptsOnlyHttpsWithAHostByDefault) {
    // The fixed part is 18 characters long, so the whole link is exactly kMaxLinkBytes and is
    // accepted. One more "x" is refused.
    const std::string longest =
        "https://a.example/" + std::string(services::kMaxLinkBytes - 18, 'x');
    // The explicit length of 20 covers the 18 characters, the zero byte and the "x"; without it
    // the string would end at the zero byte and become an acceptable link. The scheme is matched
    // whatever its case, and bytes outside ASCII are refused.
    expectAll(
        {
            {"https://store.example/app?id=1&x=%20#top", true},
            {"HTTPS://Store.Example/", true},
            {"https://[::1]:8443/p", true},
            {"https://host.example:443", true},
            {longest, true},
            {longest + "x", false},
            {"", false},
            {"store.example/app", false},
            {"//store.example/app", false},
            {"https:", false},
            {"https:/store.example", false},
            {"https:///path", false},
            {"https://:443/", false},
            {"https://user@store.example/", false},
            {"https://[]/", false},
            {"http://store.example/", false},
            {"javascript:alert(1)", false},
            {"file:///etc/passwd", false},
            {"data:text/html,hi", false},
            {"intent://x#Intent;end", false},
            {"mailto:a@b.example", false},
            {"--help", false},
            {"-https://store.example/", false},
            {"https://a b.example/", false},
            {"https://a.example/\n", false},
            {"https://a.example/\t", false},
            {std::string("https://a.example/\0x", 20), false},
            {"https://a.example/\"q\"", false},
            {"https://a.example/'q'", false},
            {"https://a.example/`id`", false},
            {"https://a.example/<b>", false},
            {"https://a.example/\\x", false},
            {"https://a.example/\x7f", false},
            {"https://a.example/caf\xc3\xa9", false},
        },
        LinkRules{});
}

TEST(LinkGate, ListedSchemesPassButLocalAndScriptSchemesNever) {
    // Listing "javascript" and "file" does not let them through, while "ftp" fails simply because
    // it is not listed. Being listed is not enough for "http" without a host or "market" with
    // nothing after it.
    const LinkRules rules{{"http", "market", "javascript", "file"}};
    expectAll(
        {
            {"http://store.example/", true},
            {"http:///nohost", false},
            {"market://details?id=com.example", true},
            {"market:", false},
            {"market://", false},
            {"javascript:alert(1)", false},
            {"file:///etc/passwd", false},
            {"ftp://files.example/", false},
        },
        rules);
    // The barred schemes are recognised in capitals too. A scheme must also start with a letter,
    // while a hyphen further on is fine.
    EXPECT_FALSE(services::schemeListable("FILE"));
    EXPECT_FALSE(services::schemeListable("1abc"));
    EXPECT_TRUE(services::schemeListable("itms-apps"));
}

}  // namespace

namespace {

// Automation fetches only from this machine: the loopback test decides that.
TEST(LinkGate, LoopbackLinksAreOnlyThoseOnThisMachine) {
    for (const char* url :
         {"http://127.0.0.1:8080/p.json", "https://LOCALHOST/p", "http://[::1]:80/"})
        EXPECT_TRUE(services::isLoopbackLink(url)) << url;
    for (const char* url :
         {"https://mudline.example/p", "http://127.0.0.1.example/",
          "http://localhost@evil.example/", "http://127.0.0.2/", "127.0.0.1/p", ""})
        EXPECT_FALSE(services::isLoopbackLink(url)) << url;
}

}  // namespace
