/*
 * Offers a share text through a small panel and opens the rating page. The share click shows the
 * panel, and its copy and mail buttons use the same subject and body, then close it. Those two
 * texts start from the configuration as read at construction, while the rating address is read at
 * each press.
 */
#include "game/frontend/share_and_rate.h"

#include "engine/log.h"
#include "engine/sequence.h"
#include "services/clipboard.h"
#include "services/game_config.h"
#include "services/url_opener.h"

namespace game {

ShareAndRate::ShareAndRate()
    : subject(services::GameConfig::current().shareSubject),
      body(services::GameConfig::current().shareBody) {
    handler("OnAndroidTextSharingClick", [this] { OnAndroidTextSharingClick(); });
    handler("OniOSTextSharingClick", [this] { OniOSTextSharingClick(); });
    handler("RateUs", [this] { RateUs(); });
    handler("CopyShareText", [this] { CopyShareText(); });
    handler("MailShareText", [this] { MailShareText(); });
    handler("CloseShare", [this] { CloseShare(); });
}

void ShareAndRate::OnAndroidTextSharingClick() {
    // Whether there is a panel is tested when the callback runs, not at the click.
    startSequence("Share Via").waitEndOfFrame().then([this] {
        if (SharePanel)
            SharePanel->setActive(true);
        else
            log().info("Share Via: this scene has no share panel");
    });
}

void ShareAndRate::RateUs() {
    const services::GameConfig& config = services::GameConfig::current();
    services::UrlOpener::instance().open(config.ratingUrl, config.links, log());
}

std::string ShareAndRate::shareText() const {
    // With one part empty the separator is dropped too, so a subject alone is copied without
    // trailing blank lines.
    if (subject.empty()) return body;
    if (body.empty()) return subject;
    return subject + "\n\n" + body;
}

void ShareAndRate::CopyShareText() {
    if (services::setClipboardText(shareText()))
        log().info("share text copied to the clipboard");
    else
        log().error("the share text could not be put on the clipboard");
    // Closes whether or not the copy worked; a failure is reported in the log alone.
    CloseShare();
}

void ShareAndRate::MailShareText() {
    services::UrlOpener::instance().openMailDraft(subject, body, log());
    CloseShare();
}

void ShareAndRate::CloseShare() {
    // The copy and mail buttons end here as well, so a scene without a panel must pass quietly.
    if (SharePanel) SharePanel->setActive(false);
}

}  // namespace game
