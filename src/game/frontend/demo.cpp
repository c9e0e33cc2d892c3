/*
 * Carries the promotion request from Start to a saved link, one step per frame. beginFetch either
 * ends at once or starts the request, Update polls it, and finishFetch judges the result and sets
 * the button. OpenLink reads only the stored "Jlink", so it does not depend on the fetch still
 * being around.
 */
#include "game/frontend/demo.h"

#include <cmath>

#include "engine/log.h"
#include "engine/store.h"
#include "services/game_config.h"
#include "services/link_gate.h"
#include "services/promotion_record.h"
#include "services/url_opener.h"

namespace game {

Demo::Demo() : jsonURL(services::GameConfig::current().promotionUrl) {
    handler("OpenLink", [this] { OpenLink(); });
}

void Demo::Start() {
    started_ = true;
    beginFetch();
}

void Demo::OnEnable() {
    // Back on after a cancelled fetch: this scene start's fetch has not run yet.
    if (started_ && !done_ && !fetch_.running()) beginFetch();
}

void Demo::OnDisable() {
    fetch_.cancel();
}

void Demo::OnDestroy() {
    fetch_.cancel();
}

void Demo::beginFetch() {
    const services::GameConfig& config = services::GameConfig::current();
    if (!config.fetchPromotion || jsonURL.empty()) {
        done_ = true;
        CustomBtn->setActive(false);
        return;
    }
    services::FetchLimits limits;
    // Rounds to the nearest whole millisecond: 2.5 seconds becomes 2500.
    limits.timeoutMs = std::lround(config.fetchTimeoutSeconds * 1000.0f);
    // A request that fails to start is never polled by Update, so it has to be finished here or
    // done_ would stay false.
    if (!fetch_.start(jsonURL, limits)) finishFetch();
}

void Demo::Update() {
    if (fetch_.running() && fetch_.poll()) finishFetch();
}

void Demo::finishFetch() {
    done_ = true;
    const services::FetchResult& r = fetch_.result();
    bool show = false;
    if (r.succeeded()) {
        if (const auto record = services::parsePromotionRecord(r.body)) {
            std::string why;
            if (services::linkAllowed(record->Name, services::GameConfig::current().links, &why)) {
                store().setString("Jlink", record->Name);
                show = true;
            } else {
                log().error("promotion link refused (" + why + ")");
            }
        }
    }
    CustomBtn->setActive(show);
}

void Demo::OpenLink() {
    const std::string link = store().getString("Jlink");
    // The stored link may date from an earlier run, so the current link rules go with it to the
    // opener.
    services::UrlOpener::instance().open(link, services::GameConfig::current().links, log());
}

}  // namespace game
