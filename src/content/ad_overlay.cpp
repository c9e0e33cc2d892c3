/*
 * Shows the local ad network's current advertisement and passes the player's close back to it.
 * buildAdOverlay() creates the widgets once and binds them to the component's references, which
 * sync() then uses without checking, so each one must be bound before the first sync. After that
 * sync() polls the network on every late update and copies its state into the widgets. The
 * component keeps no advertisement state of its own, so the network alone decides what is up and
 * when it may close.
 */
#include "content/ad_overlay.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ads/local_network.h"
#include "content/widgets.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/ui.h"

namespace content {

namespace {

// Picked by position in adCreative(), so reordering or adding entries changes which request shows
// which creative.
const std::array<AdCreative, 4> kCreatives = {{
    {"GRIPMASTER TYRES",
     "Bite into the deepest mud.",
     {0.16f, 0.20f, 0.13f, 1.0f},
     {0.62f, 0.85f, 0.25f, 1.0f}},
    {"TRAILFUEL",
     "The drink of the dune riders.",
     {0.30f, 0.08f, 0.10f, 1.0f},
     {1.0f, 0.45f, 0.20f, 1.0f}},
    {"RIDGE RUNNER 450",
     "The new quad. Test ride it today.",
     {0.08f, 0.14f, 0.28f, 1.0f},
     {0.35f, 0.70f, 1.0f, 1.0f}},
    {"MUDLINE GOLD",
     "Every quad in the garage, unlocked.",
     {0.20f, 0.15f, 0.05f, 1.0f},
     {1.0f, 0.80f, 0.25f, 1.0f}},
}};

const glm::vec4 kShade{0.0f, 0.0f, 0.0f, 0.80f};
const glm::vec4 kMuted{0.85f, 0.87f, 0.90f, 1.0f};

// Every kind except Interstitial counts as rewarded, so a newly added kind would get the reward
// wording by default.
bool rewarded(const ads::Overlay& o) {
    return o.kind != ads::AdKind::Interstitial;
}

}  // namespace

const AdCreative& adCreative(const ads::Overlay& overlay) {
    // The remainder wraps request numbers round the table: request 6 gives 6 % 4 = 2, the third
    // creative.
    return kCreatives[overlay.request % kCreatives.size()];
}

std::string adCountdownText(const ads::Overlay& o) {
    if (o.closeEnabled) return rewarded(o) ? "Reward earned" : "Ad";
    // Rounding up keeps a started second on display: 3.2 s left reads 4, and 0 appears only once
    // no time is left. Negative time is clamped to 0.
    const int left = static_cast<int>(std::ceil(std::max(o.secondsLeft, 0.0f)));
    return (rewarded(o) ? "Reward in " : "Ad ") + std::to_string(left);
}

void AdOverlay::CloseAd() {
    ads::LocalNetwork::instance().pressClose();
    // Refreshes at once, so the result of the press shows without waiting for the next
    // LateUpdate().
    sync();
}

void AdOverlay::sync() {
    const ads::Overlay& o = ads::LocalNetwork::instance().overlay();
    AdScreen->setActive(o.showing);
    // The hidden widgets keep their old contents; they are all rewritten when the next
    // advertisement shows.
    if (!o.showing) return;
    const AdCreative& creative = adCreative(o);
    AdCard->color = creative.card;
    AdBanner->color = creative.accent;
    AdTitle->text = creative.title;
    AdTitle->color = creative.accent;
    AdLine->text = creative.line;
    AdKindTxt->text = rewarded(o) ? "REWARDED AD" : "ADVERTISEMENT";
    AdCountdown->text = adCountdownText(o);
    // The colour follows rewardEarned while the wording follows closeEnabled, two separate flags
    // from the network.
    AdCountdown->color = o.rewardEarned ? creative.accent : kMuted;
    AdCloseBtn->setActive(o.closeEnabled);
}

AdOverlay& buildAdOverlay(eng::Scene& s) {
    eng::GameObject& root = canvas(s, "AdOverlay", kAdOverlayOrder);
    auto& overlay = root.add<AdOverlay>();
    // The shade is a raycast target over the whole screen: nothing below takes a press
    // while an advertisement is up.
    eng::GameObject& screen = fullPanel(s, "AdScreen", root, kShade);
    screen.setActive(false);
    overlay.AdScreen = screen;

    eng::GameObject& card = panel(s, "AdCard", screen, {{0.5f, 0.5f}, {0, 0}, {820.0f, 480.0f}});
    overlay.AdCard = card.require<eng::Image>();
    eng::GameObject& banner =
        panel(s, "AdBanner", card, {{0.5f, 0.0f}, {0.0f, 150.0f}, {740.0f, 6.0f}});
    banner.require<eng::Image>().cornerRadius = 3.0f;
    overlay.AdBanner = banner.require<eng::Image>();
    overlay.AdKindTxt = *label(s, "AdKindTxt", card, "ADVERTISEMENT",
                               {{0.0f, 0.0f}, {130.0f, 36.0f}, {220.0f, 32.0f}}, 20.0f, kMuted)
                             .get<eng::Text>();
    overlay.AdTitle =
        *label(s, "AdTitle", card, "", {{0.5f, 0.0f}, {0.0f, 105.0f}, {760.0f, 80.0f}}, 64.0f)
             .get<eng::Text>();
    overlay.AdTitle->bold = true;
    overlay.AdLine =
        *label(s, "AdLine", card, "", {{0.5f, 0.5f}, {0.0f, 10.0f}, {760.0f, 60.0f}}, 34.0f)
             .get<eng::Text>();
    overlay.AdCountdown = *label(s, "AdCountdown", card, "",
                                 {{0.5f, 1.0f}, {0.0f, -70.0f}, {500.0f, 60.0f}}, 40.0f, kMuted)
                               .get<eng::Text>();
    overlay.AdCountdown->bold = true;
    // The handler holds the component by reference, so the component on the root must outlive this
    // button.
    eng::GameObject& close = button(
        s, "AdCloseBtn", card, "CLOSE \u2717", {{1.0f, 0.0f}, {-100.0f, 40.0f}, {170.0f, 52.0f}},
        [&overlay] { overlay.CloseAd(); }, colors::buttonDark);
    close.setActive(false);
    overlay.AdCloseBtn = close;
    return overlay;
}

}  // namespace content
