// The link opener: a fake `xdg-open` on PATH records what it was started with, and
// by whom, so the test sees exactly the argument vector the system would get.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/object.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "game/frontend/demo.h"
#include "game/frontend/share_and_rate.h"
#include "services/clipboard.h"
#include "services/game_config.h"
#include "services/link_gate.h"
#include "services/url_opener.h"
#include "support/game_fixture.h"

namespace {

namespace fs = std::filesystem;

// Opened in binary and copied whole, so the NUL separators in a recorded argument file survive. A
// file that cannot be opened gives an empty string rather than an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fake `xdg-open` first on PATH; each run leaves its arguments (NUL separated) and
// its parent's pid.
class FakeOpener {
  public:
    // The process id in the directory name keeps test processes running side by side apart, and
    // the removal first clears whatever an earlier process with the same id left there.
    FakeOpener() {
        dir = fs::temp_directory_path() / ("mudline-opener-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "out");
        const fs::path fake = dir / "bin" / "xdg-open";
        // The script writes the arguments under a working name, then the parent pid, and renames
        // to `done.` last, so a `done.` file means both records are complete. `$$` is the script's
        // own pid, which keeps several runs apart. A run with no arguments would be recorded as
        // one empty argument, because `printf` still prints its format once. The temporary stream
        // closes at the end of this statement, before anything can run the file.
        std::ofstream(fake) << "#!/bin/sh\n"
                               "out='"
                            << (dir / "out").string()
                            << "'\n"
                               "printf '%s\\0' \"$@\" > \"$out/args.$$\"\n"
                               "echo \"$PPID\" > \"$out/ppid.$$\"\n"
                               "mv \"$out/args.$$\" \"$out/done.$$\"\n";
        fs::permissions(fake, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // `getenv` gives null when PATH is unset, and a string cannot be built from null. The
        // value is copied before `setenv` changes the variable it points into.
        oldPath = path ? path : "";
        ::setenv("PATH", ((dir / "bin").string() + ":" + oldPath).c_str(), 1);
    }
    ~FakeOpener() {
        ::setenv("PATH", oldPath.c_str(), 1);
        fs::remove_all(dir);
    }
    // A copy would restore PATH and delete the directory when it died, while the first object was
    // still using both.
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // One start of the fake: its arguments in order, and the pid of the process that started it as
    // decimal text without the newline.
    struct Run {
        std::vector<std::string> args;
        std::string parent;
    };
    // Waits for every started opener to finish and returns what each one recorded,
    // then forgets them.
    std::vector<Run> finished(services::UrlOpener& opener) {
        // An opener that hangs fails the count check below after ten seconds instead of blocking
        // the whole test run. The loop calls `reap()` itself, since nothing else collects the
        // ended children while it waits.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (opener.running() > 0 && std::chrono::steady_clock::now() < until) {
            opener.reap();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(opener.running(), 0u);
        std::vector<Run> runs;
        for (const auto& e : fs::directory_iterator(dir / "out")) {
            const std::string name = e.path().filename().string();
            // A prefix test: `rfind` from position 0 can only match at the very start. It passes
            // over the `ppid.` files and any `args.` file a run has not finished with.
            if (name.rfind("done.", 0) != 0) continue;
            Run r;
            const std::string raw = readFile(e.path());
            // Each argument ends with a NUL, so nothing is left over after the last one. For
            // "a\0bc\0" the cuts come at i = 1 and i = 4, giving "a" and "bc".
            std::size_t start = 0;
            for (std::size_t i = 0; i < raw.size(); ++i)
                if (raw[i] == '\0') {
                    r.args.push_back(raw.substr(start, i - start));
                    start = i + 1;
                }
            // Dropping the five characters of "done." leaves the script's pid, so "done.123" is
            // paired with "ppid.123".
            std::string parent = readFile(dir / "out" / ("ppid." + name.substr(5)));
            while (!parent.empty() && parent.back() == '\n') parent.pop_back();
            r.parent = parent;
            runs.push_back(r);
        }
        // Emptying the directory is what makes the next call report only runs started after this
        // one. Tests that open several links in turn rely on it.
        for (const auto& e : fs::directory_iterator(dir / "out")) fs::remove(e.path());
        return runs;
    }
    // The single argument of each run, sorted.
    std::vector<std::string> links(services::UrlOpener& opener) {
        // Directory order is unspecified and openers may finish in any order, so the result is
        // sorted to let tests compare it with a fixed list.
        std::vector<std::string> out;
        for (const Run& r : finished(opener)) {
            EXPECT_EQ(r.args.size(), 1u);
            if (!r.args.empty()) out.push_back(r.args[0]);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path dir;
    std::string oldPath;
};

class UrlOpenerTest : public ::testing::Test {
  protected:
    void SetUp() override { log.addSink(logged); }
    std::vector<FakeOpener::Run> finished(services::UrlOpener& opener) {
        return fake.finished(opener);
    }
    // Adds up every Error line since the test began, so expected counts cover all the opens made
    // so far in that test, not just the latest.
    std::size_t errors() const {
        std::size_t n = 0;
        for (const auto& l : logged->lines()) n += l.level == eng::LogLevel::Error;
        return n;
    }

    // Declared first, so PATH already leads to the fake before a test body creates its opener, and
    // the directory is removed only after the other members are gone.
    FakeOpener fake;
    eng::Log log;
    std::shared_ptr<eng::MemoryLogSink> logged = std::make_shared<eng::MemoryLogSink>();
};

TEST_F(UrlOpenerTest, AnHttpsLinkArrivesAsExactlyOneArgumentWithNoShellBetween) {
    services::UrlOpener opener;
    // A shell would cut this at `&` and `;` and run the `$(id)`, so comparing the whole argument
    // vector with the link shows that none of that took place.
    const std::string link = "https://store.example/app?id=1&ref=menu;x=$(id)#top";
    ASSERT_TRUE(opener.open(link, {}, log));
    const std::vector<FakeOpener::Run> runs = finished(opener);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args, std::vector<std::string>{link});
    // Started by this process itself: no shell was put in between.
    EXPECT_EQ(runs[0].parent, std::to_string(::getpid()));
    EXPECT_EQ(errors(), 0u);
}

TEST_F(UrlOpenerTest, RefusedLinksStartNothingAndLogAnError) {
    services::UrlOpener opener;
    // The embedded NUL needs its explicit length: 22 characters of address, the NUL and "tail"
    // make 27. Built from the bare literal, the string would stop at the NUL and become a plain
    // https link, which belongs among the accepted ones.
    const std::vector<std::string> refused = {
        "http://store.example/",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "data:text/html,<script>",
        "store.example/app",
        "--help",
        "-https://store.example/",
        "https://store.example/a b",
        "https://store.example/\"';id",
        "https://store.example/\nsecond",
        std::string("https://store.example/\0tail", 27),
        "https://store.example/" + std::string(3000, 'a'),
        "",
    };
    for (const std::string& link : refused) EXPECT_FALSE(opener.open(link, {}, log)) << link;
    EXPECT_EQ(opener.running(), 0u);
    EXPECT_TRUE(finished(opener).empty());
    // One error line for each refusal, so a link that was refused silently or logged twice would
    // show here.
    EXPECT_EQ(errors(), refused.size());
}

// Shell words in a link do nothing: the gate refuses the link, or it reaches the
// opener as one argument, unread by any shell, so the file they name never appears.
TEST_F(UrlOpenerTest, ShellWordsInALinkAreRefusedOrArriveAsOneArgumentAndRunNothing) {
    // Lies inside the fake's directory, so it cannot exist beforehand and would be cleaned up with
    // it.
    const std::string x = (fake.dir / "X").string();
    services::LinkRules market;
    market.extraSchemes = {"market"};
    // `$IFS` expands to white space in a shell, so these links hold a working `touch` command
    // without the literal space that would get them refused on that ground alone. Only the last
    // link is opened with the rules that add its scheme.
    const std::vector<std::pair<std::string, services::LinkRules>> links = {
        {"https://a.example/$(touch$IFS" + x + ")", {}},
        {"https://a.example/?q=$(touch " + x + ")", {}},
        {"https://a.example/`touch$IFS" + x + "`", {}},
        {"https://a.example/;touch$IFS" + x, {}},
        {"https://a.example/|touch$IFS" + x, {}},
        {"https://a.example/&&touch$IFS" + x + "&", {}},
        {"https://a.example/'$(touch$IFS" + x + ")'", {}},
        {"https://a.example/\"$(touch$IFS" + x + ")\"", {}},
        {"https://a.example/>" + x, {}},
        {"market://details?id=$(touch$IFS" + x + ");`touch$IFS" + x + "`", market},
    };
    services::UrlOpener opener;
    std::vector<std::string> opened;
    for (const auto& [link, rules] : links)
        if (opener.open(link, rules, log)) opened.push_back(link);
    // All arguments are gathered, not just the first of each run, so a link split into pieces
    // would make this list differ from the opened one.
    std::vector<std::string> arrived;
    for (const FakeOpener::Run& r : finished(opener)) {
        EXPECT_EQ(r.args.size(), 1u);
        arrived.insert(arrived.end(), r.args.begin(), r.args.end());
    }
    std::sort(opened.begin(), opened.end());
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, opened);
    // Characters a URL may carry ($ ( ) ; &) pass the gate: those links did reach the
    // opener, so the one-argument path was taken and not only the refusal.
    EXPECT_GE(opened.size(), 3u);
    EXPECT_EQ(errors(), links.size() - opened.size());
    // Checked only after `finished()` has waited for the openers, so no started process is left
    // that could still create the file.
    EXPECT_FALSE(fs::exists(x));
}

TEST_F(UrlOpenerTest, ConfiguredSchemesAndTheMailDraftAreOpened) {
    services::UrlOpener opener;
    services::LinkRules rules;
    // Plain http is turned down under default rules, as the refusal test shows; naming it here is
    // what lets it through.
    rules.extraSchemes = {"http"};
    ASSERT_TRUE(opener.open("http://plain.example/", rules, log));
    ASSERT_TRUE(opener.openMailDraft("Mud & more", "Line one\nhttps://x.example/?a=1 \"q\"", log));
    const std::vector<std::string> got = fake.links(opener);
    // The draft has no recipient, and its subject and body are percent-encoded: a space becomes
    // %20 rather than a plus, the line break %0A, and `&` %26, so the text cannot start another
    // mail field. Sorting puts "http" ahead of "mailto".
    EXPECT_EQ(got, (std::vector<std::string>{
                       "http://plain.example/",
                       "mailto:?subject=Mud%20%26%20more&body=Line%20one%0Ahttps%3A%2F%2Fx.example%"
                       "2F%3Fa%3D1%20%22q%22",
                   }));
}

TEST_F(UrlOpenerTest, AMissingOpenerIsLoggedNotFatal) {
    services::UrlOpener opener("mudline-no-such-opener");
    EXPECT_FALSE(opener.open("https://store.example/", {}, log));
    EXPECT_EQ(errors(), 1u);
    EXPECT_EQ(opener.running(), 0u);
}

// A link that cannot be opened (no opener, or an opener that finds no browser and ends
// with an error) is kept for the screen to tell, with its address on the clipboard; a
// mail draft that fails is not (the share panel offers its own copy).
TEST_F(UrlOpenerTest, ALinkThatCannotBeOpenedIsCopiedAndKeptForThePlayer) {
    std::vector<std::string> clipboard;
    // The writer holds a reference to the local vector, so it has to be replaced before the vector
    // goes out of scope. Returning true is what makes the failure count as copied.
    services::setClipboardWriter([&clipboard](std::string_view t) {
        clipboard.emplace_back(t);
        return true;
    });
    // Starts normally and then exits with a non-zero status, so the failure can be known only once
    // the child is reaped, unlike a program that cannot be started at all.
    const fs::path noBrowser = fake.dir / "bin" / "no-browser";
    std::ofstream(noBrowser) << "#!/bin/sh\nexit 3\n";
    fs::permissions(noBrowser, fs::perms::owner_all);
    struct Case {
        std::string program;
        bool clipboard;
    };
    // The case without a clipboard must stay last: it removes the writer, and the loop does not
    // put it back.
    for (const Case& c : {Case{"mudline-no-such-opener", true}, Case{noBrowser.string(), true},
                          Case{noBrowser.string(), false}}) {
        SCOPED_TRACE(c.program);
        if (!c.clipboard) services::setClipboardWriter({});
        clipboard.clear();
        services::UrlOpener opener(c.program);
        opener.open("https://rate.example/privacy", {}, log);
        // Comes after the link and fails in the same way, so a draft that was kept would either
        // replace the link's failure or turn up in the second take below.
        opener.openMailDraft("Mud", "Ride", log);
        fake.finished(opener);  // reaps the openers that did start
        const auto f = opener.takeFailure();
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->url, "https://rate.example/privacy");
        EXPECT_EQ(f->copied, c.clipboard);
        EXPECT_EQ(clipboard, c.clipboard ? std::vector<std::string>{"https://rate.example/privacy"}
                                         : std::vector<std::string>{});
        EXPECT_EQ(services::linkFailureText(*f),
                  c.clipboard ? "Could not open a browser. The address is copied:\n"
                                "https://rate.example/privacy"
                              : "Could not open a browser. The address is:\n"
                                "https://rate.example/privacy");
        EXPECT_FALSE(opener.takeFailure().has_value()) << "told once, and the mail draft not";
    }
    // An opener that succeeds leaves nothing to tell.
    services::UrlOpener working;
    working.open("https://rate.example/privacy", {}, log);
    // `links()` waits for the opener to exit, so its success is settled before the next line asks
    // for a failure.
    EXPECT_EQ(fake.links(working).size(), 1u);
    EXPECT_FALSE(working.takeFailure().has_value());
    services::setClipboardWriter({});
}

// The menu's link buttons, pressed as a player presses them, open exactly the
// configured addresses through the opener.
class MenuLinksTest : public testing_support::GameFixture {
  protected:
    // The configuration and the opener are installed before the menu loads, so whatever the scene
    // reads while loading already sees the test's values. Store addresses count from 1: index 0
    // becomes "g1", to match the button StoreLink1.
    void SetUp() override {
        GameFixture::SetUp();
        saved = services::GameConfig::current();
        services::GameConfig c;
        c.fetchPromotion = false;
        c.ratingUrl = "https://rate.example/mudline";
        c.privacyUrl = "https://rate.example/privacy";
        for (std::size_t i = 0; i < c.storeUrls.size(); ++i)
            c.storeUrls[i] = "https://store.example/g" + std::to_string(i + 1);
        c.shareSubject = "Mud & more";
        c.shareBody = "Ride: https://x.example/?a=1";
        services::GameConfig::setCurrent(c);
        services::UrlOpener::setInstance(&opener);
        store->setInt("onlyone", 3);  // past the first-run tour
        load("Menu");
        frames(2);
    }
    // These settings outlive the fixture, so the pointer to its opener member and any writer
    // holding a test's locals are dropped before those objects die.
    void TearDown() override {
        services::UrlOpener::setInstance(nullptr);
        services::setClipboardWriter({});
        services::GameConfig::setCurrent(saved);
    }
    // The click is queued and then run within a frame, as real input would be, so work put off to
    // the end of that frame is done by the time this returns.
    void press(const std::string& name) {
        eng::Button& b = *object(name).get<eng::Button>();
        engine->queueUi([&b] { b.click(); });
        engine->frame(1.0f / 60.0f);
    }

    FakeOpener fake;
    services::UrlOpener opener;
    services::GameConfig saved;
};

TEST_F(MenuLinksTest, EachLinkButtonOpensItsOwnConfiguredAddress) {
    struct Case {
        std::string screen;  // the panel the button is on, shown first
        std::string button;
        std::string link;
    };
    std::vector<Case> cases = {{"", "rateus", "https://rate.example/mudline"},
                               {"SharePanel", "RateUs", "https://rate.example/mudline"},
                               {"PrivacyPanel", "Privacypolicy", "https://rate.example/privacy"}};
    for (int i = 1; i <= 11; ++i)
        cases.push_back({"MoreGamesPanel", "StoreLink" + std::to_string(i),
                         "https://store.example/g" + std::to_string(i)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        if (!c.screen.empty()) object(c.screen).setActive(true);
        press(c.button);
        // Reading the links also clears them, so each pass sees only its own press, and a button
        // that opened two links would fail here.
        EXPECT_EQ(fake.links(opener), std::vector<std::string>{c.link});
        if (!c.screen.empty()) object(c.screen).setActive(false);
    }
}

// Without a browser the privacy-policy link says so on screen and copies its address.
TEST_F(MenuLinksTest, ALinkWithNoBrowserTellsThePlayerAndCopiesTheAddress) {
    std::vector<std::string> clipboard;
    services::setClipboardWriter([&clipboard](std::string_view t) {
        clipboard.emplace_back(t);
        return true;
    });
    // A local opener stands in for the fixture's, so the fixture's is put back at the end of the
    // test, before this one is destroyed.
    services::UrlOpener missing("mudline-no-such-opener");
    services::UrlOpener::setInstance(&missing);
    EXPECT_FALSE(object("LinkNotice").activeSelf());
    object("PrivacyPanel").setActive(true);
    press("Privacypolicy");
    frames(1);
    EXPECT_TRUE(object("LinkNotice").activeInHierarchy());
    EXPECT_EQ(object("LinkNoticeText").require<eng::Text>().text,
              "Could not open a browser. The address is copied:\nhttps://rate.example/privacy");
    EXPECT_EQ(clipboard, std::vector<std::string>{"https://rate.example/privacy"});
    // It goes on its own after a while.
    frames(9 * 60);
    EXPECT_FALSE(object("LinkNotice").activeSelf());
    services::UrlOpener::setInstance(&opener);
}

TEST_F(MenuLinksTest, ThePromotionOpensOnlyAJlinkThatPassesTheGate) {
    game::Demo& demo = component<game::Demo>("Demo");
    EXPECT_FALSE(object("CustomBtn").activeSelf());
    // The address is read from the store on each call, so changing the value between two calls is
    // enough to test both outcomes. The button is inactive, hence the direct call.
    store->setString("Jlink", "https://promo.example/new");
    demo.OpenLink();
    EXPECT_EQ(fake.links(opener), std::vector<std::string>{"https://promo.example/new"});
    store->setString("Jlink", "file:///etc/passwd");
    demo.OpenLink();
    EXPECT_TRUE(fake.links(opener).empty());
    EXPECT_TRUE(logged->contains("link refused"));
}

TEST_F(MenuLinksTest, ShareOpensItsPanelAfterTheFrameThenCopiesOrMails) {
    std::vector<std::string> clipboard;
    services::setClipboardWriter([&clipboard](std::string_view t) {
        clipboard.emplace_back(t);
        return true;
    });
    eng::GameObject& panel = object("SharePanel");
    eng::Button& share = *object("OnAndroidTextSharingClick").get<eng::Button>();
    // The check sits in the same queued function as the click, so it runs after the press but
    // before the frame has ended.
    engine->queueUi([&share, &panel] {
        share.click();
        EXPECT_FALSE(panel.activeSelf());  // not before the end of the frame
    });
    engine->frame(1.0f / 60.0f);
    EXPECT_TRUE(panel.activeSelf());

    press("CopyShareText");
    // The copied text is the subject, an empty line and the body, unencoded, unlike the mail draft
    // further down.
    EXPECT_EQ(clipboard, std::vector<std::string>{"Mud & more\n\nRide: https://x.example/?a=1"});
    EXPECT_FALSE(panel.activeSelf());

    // Copying closed the panel, so it has to be opened again before the mail button can be
    // pressed.
    press("OnAndroidTextSharingClick");
    press("MailShareText");
    EXPECT_EQ(
        fake.links(opener),
        std::vector<std::string>{
            "mailto:?subject=Mud%20%26%20more&body=Ride%3A%20https%3A%2F%2Fx.example%2F%3Fa%3D1"});
    EXPECT_FALSE(panel.activeSelf());
}

TEST_F(MenuLinksTest, QuitCommitsTheStoreAndQuits) {
    store->setInt("coins", 1234);
    // Without a pending change the later check would pass even if the button committed nothing.
    ASSERT_TRUE(store->hasPending());
    object("QuitScr").setActive(true);
    // Pressed outside a frame, so no end-of-frame commit can stand in for the button's.
    object("QuitBtn").require<eng::Button>().click();
    EXPECT_FALSE(store->hasPending());
    EXPECT_TRUE(engine->quitRequested());
}

}  // namespace
