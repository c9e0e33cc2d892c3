// The game's configuration: defaults, the shipped file, the player's overrides, and
// lines that cannot be used.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/log.h"
#include "services/game_config.h"
#include "services/link_gate.h"

namespace {

namespace fs = std::filesystem;
using services::GameConfig;

// Checks how key = value text changes a GameConfig and what it reports about lines it refuses. The
// tests lay a string, a file or the environment's config directory over default values, then
// compare single fields with a second, untouched GameConfig or with literals. The fixture routes
// the log into a memory sink, so the complaints can be checked as well as the values. GoogleTest
// builds a new fixture for each test, so errors logged in one are not seen by another. The sink
// has to be attached in SetUp before a test body passes the log on.
class GameConfigTest : public ::testing::Test {
  protected:
    void SetUp() override { log.addSink(logged); }

    // Copies the text of Error entries in the order they were logged; lower levels are left out,
    // so an informational line does not fail a test that expects no errors.
    std::vector<std::string> errors() const {
        std::vector<std::string> out;
        for (const auto& l : logged->lines())
            if (l.level == eng::LogLevel::Error) out.push_back(l.text);
        return out;
    }

    eng::Log log;
    std::shared_ptr<eng::MemoryLogSink> logged = std::make_shared<eng::MemoryLogSink>();
};

TEST_F(GameConfigTest, DefaultsAreSafeAndTheShippedFileMatchesThem) {
    const GameConfig defaults;
    // rfind with position 0 can match only at the very start, so this is a prefix test and not a
    // search through the whole address.
    EXPECT_EQ(defaults.promotionUrl.rfind("https://", 0), 0u);
    EXPECT_FLOAT_EQ(defaults.fetchTimeoutSeconds, 10.0f);
    EXPECT_TRUE(defaults.links.extraSchemes.empty());
    for (const std::string* url :
         {&defaults.promotionUrl, &defaults.ratingUrl, &defaults.privacyUrl})
        EXPECT_TRUE(services::linkAllowed(*url, defaults.links)) << *url;
    for (const std::string& url : defaults.storeUrls)
        EXPECT_TRUE(services::linkAllowed(url, defaults.links)) << url;

    // The shipped file documents the same values and reads without a single complaint.
    const fs::path shipped = services::shippedConfigFile({});
    ASSERT_FALSE(shipped.empty());
    GameConfig read;
    // Moves fields off their defaults first, so that matching them again proves the file set them:
    // the timeout goes from 10 to 1 and has to come back as 10.
    read.promotionUrl.clear();
    read.shareBody.clear();
    read.fetchTimeoutSeconds = 1.0f;
    read.ads.seed = 1;
    ASSERT_TRUE(services::applyConfigFile(read, shipped, log));
    // front() on an empty vector would be undefined, but the message is evaluated only when the
    // expectation fails, and then there is at least one error.
    EXPECT_TRUE(errors().empty()) << errors().front();
    EXPECT_EQ(read.promotionUrl, defaults.promotionUrl);
    EXPECT_EQ(read.storeUrls, defaults.storeUrls);
    EXPECT_EQ(read.shareBody, defaults.shareBody);
    EXPECT_FLOAT_EQ(read.fetchTimeoutSeconds, defaults.fetchTimeoutSeconds);
    EXPECT_EQ(read.ads.seed, defaults.ads.seed);
    EXPECT_FLOAT_EQ(read.ads.rewardedSeconds, defaults.ads.rewardedSeconds);
}

TEST_F(GameConfigTest, BadLinesAreLoggedWithTheirLineAndIgnored) {
    GameConfig c;
    // Stays at the defaults, so a refused line can be shown to have left its field alone.
    const GameConfig before;
    const std::string text =
        "# comment\n"
        "\n"
        "rating_url = https://rate.example/mudline\n"  // 3: good
        "no equals sign here\n"                        // 4
        "colour = blue\n"                              // 5: unknown key
        "fetch_timeout_seconds = soon\n"               // 6
        "ad_fill_rate = 1.5\n"                         // 7: out of range
        "privacy_url = http://plain.example/\n"        // 8: fails the gate
        "store_url_3 = https://a.example/x y\n"        // 9: fails the gate
        "extra_link_schemes = javascript\n"            // 10: never listable
        "share_body = two\\nlines \\\\ done\n"         // 11: escapes
        "share_subject = bad \\q escape\n"             // 12
        "ad_seed = 0x10\n";                            // 13
    // The result counts refused lines: 4 to 10 and 12 make 8. The comment and the blank line are
    // not counted as bad, yet they do advance the line numbers.
    EXPECT_EQ(services::applyConfigText(c, text, "test.conf", log), 8);
    EXPECT_EQ(c.ratingUrl, "https://rate.example/mudline");
    EXPECT_EQ(c.privacyUrl, before.privacyUrl);
    // Store keys count from 1 and the array from 0, so store_url_3 is index 2.
    EXPECT_EQ(c.storeUrls[2], before.storeUrls[2]);
    EXPECT_FLOAT_EQ(c.fetchTimeoutSeconds, before.fetchTimeoutSeconds);
    EXPECT_FLOAT_EQ(c.ads.fillRate, before.ads.fillRate);
    EXPECT_TRUE(c.links.extraSchemes.empty());
    // The C++ literal puts a backslash and an n into the text, which are read as one line break;
    // the doubled backslash is read as a single one.
    EXPECT_EQ(c.shareBody, "two\nlines \\ done");
    EXPECT_EQ(c.shareSubject, before.shareSubject);
    EXPECT_EQ(c.ads.seed, 16u);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 8u);
    for (const char* line : {"test.conf:4", "test.conf:5", "test.conf:6", "test.conf:7",
                             "test.conf:8", "test.conf:9", "test.conf:10", "test.conf:12"}) {
        bool found = false;
        // The added colon ends the number, so a short line number cannot match the start of a
        // longer one.
        for (const std::string& l : e)
            found = found || l.find(std::string(line) + ":") != std::string::npos;
        EXPECT_TRUE(found) << "no error for " << line;
    }
}

TEST_F(GameConfigTest, ListedSchemesCountForAddressesAnywhereInTheFile) {
    GameConfig c;
    // The http address stands before the line that lists its scheme, so it can be accepted only if
    // addresses are judged with the whole text's scheme list. Judging line by line would refuse it
    // and return 1.
    EXPECT_EQ(services::applyConfigText(c,
                                        "privacy_url = http://plain.example/privacy\n"
                                        "extra_link_schemes = HTTP, market\n",
                                        "t", log),
              0);
    EXPECT_EQ(c.privacyUrl, "http://plain.example/privacy");
    // Schemes are stored in lower case, without the space after the comma, and in the order
    // listed.
    EXPECT_EQ(c.links.extraSchemes, (std::vector<std::string>{"http", "market"}));
}

// A player's file from an earlier build (tests/support/conf/mudline.conf): spaces and
// tabs anywhere around keys and values, '=' and spaces inside values, a repeated key,
// CRLF and a last line without a line break, and three lines that are not settings.
TEST_F(GameConfigTest, AnEarlierPlayersFileReadsAsItAlwaysDid) {
    // Two parent_path calls after the file name is dropped would be one too many: the first drops
    // the name, the second leaves unit, giving the tests directory.
    const fs::path file =
        fs::path(__FILE__).parent_path().parent_path() / "support" / "conf" / "mudline.conf";
    GameConfig c;
    ASSERT_TRUE(services::applyConfigFile(c, file, log));
    EXPECT_EQ(c.promotionUrl, "https://127.0.0.1:8443/promo.json?a=1&b=2");
    EXPECT_FLOAT_EQ(c.fetchTimeoutSeconds, 2.5f);
    EXPECT_EQ(c.shareSubject, "Mudline = mud + line");
    EXPECT_EQ(c.shareBody, "Join me!\nhttps://mudline.example/?ref=me \\o/");
    EXPECT_EQ(c.storeTitles[1], "Dunes");
    EXPECT_EQ(c.storeUrls[3], "market://details?id=com.example.dunes");
    EXPECT_EQ(c.ratingUrl, "http://rate.example/x");
    EXPECT_EQ(c.links.extraSchemes, (std::vector<std::string>{"market", "http"}));
    EXPECT_FALSE(c.fetchPromotion);
    EXPECT_EQ(c.ads.seed, 255u);
    EXPECT_FLOAT_EQ(c.ads.fillRate, 0.25f);
    const std::string at = "configuration " + file.string() + ":";
    // Comparing the whole vector fixes the wording, the order and the absence of further errors.
    // An empty key is reported as an unknown key with an empty name.
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            at + "14: unknown key \"colour\"; line ignored",
                            at + "15: expected key = value; line ignored",
                            at + "16: unknown key \"\"; line ignored",
                        }));
}

TEST_F(GameConfigTest, ThePlayersFileOverridesSingleKeys) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const fs::path home =
        fs::temp_directory_path() / ("mudline-config-" + std::to_string(::getpid()));
    fs::create_directories(home / "mudline");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(home / "mudline" / "mudline.conf") << "store_url_11 = https://other.example/g\n"
                                                        "fetch_timeout_seconds = 2.5\n";
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer from getenv; afterwards old serves only to
    // tell whether the variable was set.
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    // A failed EXPECT carries on, so the environment is still restored and the directory removed;
    // an ASSERT here would return before both.
    EXPECT_EQ(services::userConfigFile(), home / "mudline" / "mudline.conf");
    const GameConfig c = services::loadGameConfig({}, log);
    // A variable that was unset is removed again, not left behind as an empty string.
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(home);

    const GameConfig defaults;
    EXPECT_EQ(c.storeUrls[10], "https://other.example/g");
    EXPECT_FLOAT_EQ(c.fetchTimeoutSeconds, 2.5f);
    // Keys the player's file does not name keep their default values.
    EXPECT_EQ(c.storeUrls[0], defaults.storeUrls[0]);
    EXPECT_EQ(c.ratingUrl, defaults.ratingUrl);
    EXPECT_TRUE(errors().empty());
}

}  // namespace
