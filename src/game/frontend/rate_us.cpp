/*
 * Connects named button events to web pages. The constructor registers a handler for each name,
 * and the numbered store buttons all go through storeLink, which checks the number and picks the
 * matching address. openConfigured then passes that address to the opener together with the
 * configured link settings. Addresses are read from the configuration at the press, not at
 * construction.
 */
#include "game/frontend/rate_us.h"

#include <string>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"
#include "services/game_config.h"
#include "services/url_opener.h"

namespace game {

namespace {
void openConfigured(const std::string& url, eng::Log& log) {
    const services::GameConfig& config = services::GameConfig::current();
    services::UrlOpener::instance().open(url, config.links, log);
}
}  // namespace

RateUs::RateUs() {
    handler("QuitBtn", [this] { QuitBtn(); });
    handler("rateus", [this] { rateus(); });
    handler("Privacypolicy", [this] { Privacypolicy(); });
    // The lambda copies i, so each handler keeps its own number after the loop ends: "StoreLink3"
    // calls storeLink(3).
    for (std::size_t i = 1; i <= kStoreLinks; ++i)
        handler("StoreLink" + std::to_string(i), [this, i] { storeLink(i); });
}

void RateUs::QuitBtn() {
    // Everything set so far lands on disk before the game goes.
    store().commit();
    engine().quit();
}

void RateUs::rateus() {
    openConfigured(services::GameConfig::current().ratingUrl, log());
}

void RateUs::Privacypolicy() {
    openConfigured(services::GameConfig::current().privacyUrl, log());
}

void RateUs::storeLink(std::size_t number) {
    // Must come before the subtraction below: number is unsigned, so 0 - 1 would wrap to a huge
    // index.
    if (number < 1 || number > kStoreLinks) {
        log().error("RateUs: there is no store link " + std::to_string(number));
        return;
    }
    // Links count from 1 and the array from 0, so link 11 reads storeUrls[10].
    openConfigured(services::GameConfig::current().storeUrls[number - 1], log());
}

void RateUs::StoreLink1() {
    storeLink(1);
}
void RateUs::StoreLink2() {
    storeLink(2);
}
void RateUs::StoreLink3() {
    storeLink(3);
}
void RateUs::StoreLink4() {
    storeLink(4);
}
void RateUs::StoreLink5() {
    storeLink(5);
}
void RateUs::StoreLink6() {
    storeLink(6);
}
void RateUs::StoreLink7() {
    storeLink(7);
}
void RateUs::StoreLink8() {
    storeLink(8);
}
void RateUs::StoreLink9() {
    storeLink(9);
}
void RateUs::StoreLink10() {
    storeLink(10);
}
void RateUs::StoreLink11() {
    storeLink(11);
}

}  // namespace game
