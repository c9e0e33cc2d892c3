// The configuration file is edited by hand: whatever the text, applying it leaves
// every address passing the link gate (a bad one keeps the value before it), every
// number in its range and the listed schemes listable; each ignored line is logged
// once with a line of the text; and the same text gives the same configuration, also
// when applied a second time over its own result.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/log.h"
#include "fuzz_check.h"
#include "services/game_config.h"
#include "services/link_gate.h"

namespace {

using services::GameConfig;

bool same(const GameConfig& a, const GameConfig& b) {
    return a.promotionUrl == b.promotionUrl && a.ratingUrl == b.ratingUrl &&
           a.privacyUrl == b.privacyUrl && a.storeUrls == b.storeUrls &&
           a.storeTitles == b.storeTitles && a.shareSubject == b.shareSubject &&
           a.shareBody == b.shareBody && a.fetchTimeoutSeconds == b.fetchTimeoutSeconds &&
           a.fetchPromotion == b.fetchPromotion && a.links.extraSchemes == b.links.extraSchemes &&
           a.ads.loadDelaySeconds == b.ads.loadDelaySeconds && a.ads.fillRate == b.ads.fillRate &&
           a.ads.interstitialSeconds == b.ads.interstitialSeconds &&
           a.ads.rewardedSeconds == b.ads.rewardedSeconds && a.ads.seed == b.ads.seed;
}

bool in(float v, float lo, float hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

void checkConfig(const GameConfig& c) {
    for (const std::string* url : {&c.promotionUrl, &c.ratingUrl, &c.privacyUrl})
        FUZZ_CHECK(services::linkAllowed(*url, c.links));
    for (const std::string& url : c.storeUrls) FUZZ_CHECK(services::linkAllowed(url, c.links));
    for (const std::string& title : c.storeTitles) FUZZ_CHECK(!title.empty() && title.size() <= 40);
    for (const std::string& scheme : c.links.extraSchemes) {
        FUZZ_CHECK(services::schemeListable(scheme) && scheme != "https");
        for (const char ch : scheme) FUZZ_CHECK(!(ch >= 'A' && ch <= 'Z'));
    }
    FUZZ_CHECK(in(c.fetchTimeoutSeconds, 0.1f, 600.0f));
    FUZZ_CHECK(in(c.ads.loadDelaySeconds, 0.0f, 600.0f));
    FUZZ_CHECK(in(c.ads.fillRate, 0.0f, 1.0f));
    FUZZ_CHECK(in(c.ads.interstitialSeconds, 0.0f, 600.0f));
    FUZZ_CHECK(in(c.ads.rewardedSeconds, 0.0f, 600.0f));
}

struct Applied {
    GameConfig config;
    int ignored = 0;
    std::shared_ptr<eng::MemoryLogSink> sink = std::make_shared<eng::MemoryLogSink>();
};

Applied apply(std::string_view text, const GameConfig& over = GameConfig()) {
    Applied a;
    a.config = over;
    eng::Log log;
    log.addSink(a.sink);
    a.ignored = services::applyConfigText(a.config, text, "fuzz.conf", log);
    return a;
}

// Lines the file format reads at all: not blank, not a comment.
int settingLines(std::string_view text) {
    int n = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        while (!line.empty() &&
               (line.front() == ' ' || line.front() == '\t' || line.front() == '\r'))
            line.remove_prefix(1);
        if (!line.empty() && line.front() != '#') ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Applied first = apply(text);
    checkConfig(first.config);

    // Every ignored line is logged once, naming a line of the file.
    FUZZ_CHECK(first.ignored >= 0 && first.ignored <= settingLines(text));
    FUZZ_CHECK(first.sink->lines().size() == static_cast<std::size_t>(first.ignored));
    const int lines = fuzz::lineCount(text);
    for (const eng::MemoryLogSink::Line& l : first.sink->lines()) {
        FUZZ_CHECK(l.level == eng::LogLevel::Error);
        const std::string prefix = "configuration fuzz.conf:";
        FUZZ_CHECK(l.text.rfind(prefix, 0) == 0);
        const long n = std::strtol(l.text.c_str() + prefix.size(), nullptr, 10);
        FUZZ_CHECK(n >= 1 && n <= lines);
    }

    const Applied again = apply(text);
    FUZZ_CHECK(same(first.config, again.config) && first.ignored == again.ignored);
    const Applied twice = apply(text, first.config);
    FUZZ_CHECK(same(first.config, twice.config));
    return 0;
}
