// The link gate: which links the game may hand to the system's opener.

#include <gtest/gtest.h>

#include <string>

#include "services/link_gate.h"

namespace {

using services::linkAllowed;
using services::LinkRules;

// Runs tables of links through the gate and checks each verdict, first under the default rules and
// then with extra schemes listed. The expectAll helper does the comparing for all the tables, and
// the rules are passed in beside them. Two narrower questions are tested directly: which host
// libcurl reads from a link, and whether a link points at this machine.
struct Case {
    std::string url;
    bool allowed;
};

// Also demands a reason for each refusal, so a link turned down without an explanation fails even
// though the verdict is right.
void expectAll(const std::vector<Case>& cases, const LinkRules& rules) {
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(linkAllowed(c.url, rules, &why), c.allowed)
            << "link: " << c.url << " (" << why << ")";
        if (!c.allowed) {
            EXPECT_FALSE(why.empty()) << c.url;
        }
    }
}

TEST(LinkGate, AcceptsOnlyHttpsWithAHostByDefault) {
    const std::string longest =
        "https://a.example/" + std::string(services::kMaxLinkBytes - 18, 'x');
    // Quotes, backticks, angle brackets, backslashes, control characters and bytes outside ASCII
    // are refused even when scheme and host are fine; such characters have to arrive
    // percent-encoded, like the %20 in the first case. The link with a NUL is built with its
    // length, 18 + 2 = 20, since the literal alone would stop at the NUL and look acceptable.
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

// Addresses that tell a careful parser from a careless one; libcurl's reading decides.
TEST(LinkGate, TrickyAddresses) {
    expectAll(
        {
            // user names and passwords, however short
            {"https://user:pw@store.example/", false},
            {"https://:pw@store.example/", false},
            {"https://@store.example/", false},
            {"https://store.example@evil.example/", false},
            {"https://store.example/?next=a@b.example", true},
            // IPv6 literals
            {"https://[2001:db8::1]/", true},
            {"https://[2001:db8::1]:8443/x", true},
            {"https://[fe80::1%25eth0]/", true},
            {"https://[::1/", false},
            {"https://[::g]/", false},
            // the scheme's case, and what is not a scheme
            {"HtTpS://Store.Example/", true},
            {"://store.example/", false},
            {"1https://store.example/", false},
            {"https:store.example", false},
            {"https:/one-slash.example/", false},
            {"https:///three-slashes.example/", false},
            // spaces anywhere
            {" https://store.example/", false},
            {"https://store.example/ ", false},
            {"https://store .example/", false},
            // script and local schemes in every spelling
            {"JavaScript:alert(1)", false},
            {"javascript://store.example/%0aalert(1)", false},
            {"FILE:///etc/passwd", false},
            {"file://host/etc/passwd", false},
            {"vbscript:msgbox", false},
            {"about:blank", false},
            // ports
            {"https://store.example:8443/", true},
            {"https://store.example:/", true},
            {"https://store.example:65535/", true},
            {"https://store.example:65536/", false},
            {"https://store.example:99999/", false},
            {"https://store.example:12ab/", false},
            {"https://store.example:-1/", false},
            // hosts libcurl would not look up
            {"https://store!.example/", false},
            {"https://store.example:443@/", false},
        },
        LinkRules{});
    // libcurl reads the host as it will connect to it.
    EXPECT_EQ(services::linkHost("HTTPS://Store.Example:8443/p"), "store.example");
    // User name and port are dropped but the brackets of an IPv6 address stay. This only reads the
    // host and passes no judgement: linkAllowed refuses links with a user name.
    EXPECT_EQ(services::linkHost("https://user@[::1]:80/"), "[::1]");
    EXPECT_EQ(services::linkHost("market://details?id=1"), "details");
    // An empty string means that no host could be read, here for want of a scheme and below
    // because the port is out of range.
    EXPECT_EQ(services::linkHost("store.example/p"), "");
    EXPECT_EQ(services::linkHost("https://store.example:99999/"), "");
}

TEST(LinkGate, ListedSchemesPassButLocalAndScriptSchemesNever) {
    // Names javascript and file on purpose: listing them must have no effect, and both are still
    // refused in the table below.
    const LinkRules rules{{"http", "market", "javascript", "file"}};
    // A listed scheme does not switch the other checks off: http still needs a host, a user name
    // is still refused, and "market:" with nothing after it fails. Schemes are compared without
    // regard to case, and ftp fails because it is not listed.
    expectAll(
        {
            {"http://store.example/", true},
            {"http:///nohost", false},
            {"market://details?id=com.example", true},
            {"market:", false},
            {"market:details?id=com.example", true},  // no host to read: passes as it is
            {"MARKET://details?id=com.example", true},
            {"market://user@details", false},
            {"market://", false},
            {"javascript:alert(1)", false},
            {"file:///etc/passwd", false},
            {"ftp://files.example/", false},
        },
        rules);
    // The ban on local schemes ignores case. A name must also have the form of a scheme: it may
    // not begin with a digit, but a hyphen inside it is fine.
    EXPECT_FALSE(services::schemeListable("FILE"));
    EXPECT_FALSE(services::schemeListable("1abc"));
    EXPECT_TRUE(services::schemeListable("itms-apps"));
}

}  // namespace

namespace {

// Automation fetches only from this machine: the loopback test decides that.
TEST(LinkGate, LoopbackLinksAreOnlyThoseOnThisMachine) {
    // In 0x7f.1 the first part is hexadecimal for 127 and the last part fills the remaining three
    // bytes, which gives 127.0.0.1. The test therefore has to look at the host as libcurl reads
    // it, not at the text of the link.
    for (const char* url :
         {"http://127.0.0.1:8080/p.json", "https://LOCALHOST/p", "http://[::1]:80/",
          "http://0x7f.1/p"})  // libcurl reads 0x7f.1 as 127.0.0.1
        EXPECT_TRUE(services::isLoopbackLink(url)) << url;
    for (const char* url :
         {"https://mudline.example/p", "http://127.0.0.1.example/",
          "http://localhost@evil.example/", "http://127.0.0.2/", "127.0.0.1/p", ""})
        EXPECT_FALSE(services::isLoopbackLink(url)) << url;
}

}  // namespace
