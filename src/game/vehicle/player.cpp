/*
 * Turns the quad's contacts into coins, nitro, damage and one race result. Trigger contacts pay
 * pickups or judge the saved position at the finish, while collisions take health and can end the
 * race by a crash. Both endings pass the same Ads guard, switch the chase camera off, show a panel
 * and schedule Win or Lose by name. Those two run after the delay and must claim the outcome from
 * pauseAds before a reward is paid or a scene is loaded.
 */
#include "game/vehicle/player.h"

#include <charconv>
#include <glm/glm.hpp>
#include <string>

#include "drive/chase_camera.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "game/race/pause.h"
#include "game/race/win_reward.h"
#include "game/state/coins.h"
#include "game/state/level_catalogue.h"

namespace game {

namespace {

constexpr float kOutcomeDelay = 2.0f;
constexpr float kAnimationTime = 2.0f;
constexpr float kDamage = 5.0f;
constexpr int32_t kCoinValue = 10;
const glm::vec4 kGreen{0.0f, 1.0f, 0.0f, 1.0f};
const glm::vec4 kRed{1.0f, 0.0f, 0.0f, 1.0f};

struct Bottle {
    float reserve;      // added to the race's nitro reserve
    int32_t nosPoints;  // added to saved "nos", for the results board
};
constexpr Bottle kBlue{40.0f, 10};
constexpr Bottle kGold{60.0f, 15};

// A number in its shortest plain form: 95, 0, -5, 2.5.
std::string shortest(float v) {
    // to_chars writes no terminating zero, so the string is cut at the returned end pointer.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc{}) return std::to_string(v);
    return std::string(buf, end);
}

eng::Text& labelOf(const eng::Ref<eng::GameObject>& ref, const char* field) {
    eng::Text* t = ref->get<eng::Text>();
    if (!t) throw eng::MissingReference("Player", field, "has no text label");
    return *t;
}

void showOutcome(eng::GameObject& panel, eng::Text& text, const char* message,
                 const glm::vec4& color) {
    panel.setActive(true);
    text.text = message;
    text.color = color;
}

}  // namespace

// Invoke finds its targets by these strings, so a name changed here must change in the Invoke
// calls too.
Player::Player() {
    handler("Win", [this] { Win(); });
    handler("Lose", [this] { Lose(); });
    handler("CloseAnimation", [this] { CloseAnimation(); });
}

void Player::Start() {
    winlose = 0;
    // The nitro points count from zero in each race; the coins are not reset here.
    store().setInt("nos", 0);
}

void Player::OnTriggerEnter(eng::GameObject& other) {
    eng::SavedStore& saved = store();
    // Ads is tested and set before anything is scheduled, so a second contact with the finish
    // cannot queue another result, and a later crash cannot overturn this one.
    if (other.tag == "Finish" && !Ads) {
        Ads = true;
        playerCamera->setEnabled(false);
        const int32_t position = saved.getInt("PlayerPosition");
        const int32_t level = saved.getInt("LevelNumber");
        // Against a single opponent second place is last place.
        const bool secondLoses = position == 2 && isOneVsOne(level);
        // First and third win on any level. Second wins too, unless isOneVsOne says the level has
        // a single rival: position 2 then falls through to the losing branch.
        if (position == 1 || position == 3 || (position == 2 && !secondLoses)) {
            Invoke("Win", kOutcomeDelay);
            showOutcome(*WinTxt, labelOf(WinTxt, "WinTxt"), "Level Completed\nYou Win", kGreen);
        } else if (position == 2 || position == 4 || position == 5) {
            static constexpr const char* kLost[] = {
                "2nd Position\nYou Lose", "", "4th Position\nYou Lose", "5th Position\nYou Lose"};
            Invoke("Lose", kOutcomeDelay);
            // The table starts at position 2, so 4 picks index 2 and 5 picks index 3. The empty
            // entry at index 1 only fills the slot of position 3, which the branch above has
            // already taken.
            showOutcome(*FailTxt, labelOf(FailTxt, "FailTxt"), kLost[position - 2], kRed);
        }
        // Any other saved position decides nothing; the guard stays set.
    }
    // A pickup pays only while it is still on the track: a quad of several colliders,
    // or two quads in one step, report one bottle more than once.
    auto take = [&](const char* tag) {
        if (other.tag != tag || !other.activeInHierarchy()) return false;
        other.setActive(false);
        return true;
    };
    auto bottle = [&](const Bottle& b, eng::GameObject& label) {
        label.setActive(true);
        pauseAds->refillNitro(b.reserve);
        saved.setInt("nos", eng::mathx::satAdd(saved.getInt("nos"), b.nosPoints));
    };
    if (take("coin")) {
        addCoins(saved, kCoinValue);
        Coinstxt->setActive(true);
        // A saved "Sound" of 0 means sound on; any other value keeps the coin silent.
        if (saved.getInt("Sound") == 0) CoinAud->play();
    } else if (take("nos")) {
        bottle(kBlue, *bluenostxt);
    } else if (take("nosyellow")) {
        bottle(kGold, *goldennostxt);
    }
}

void Player::OnCollisionEnter(eng::GameObject& other) {
    const std::string& tag = other.tag;
    if (tag == "damage" || tag == "AI1" || tag == "AI2" || tag == "AI3" || tag == "AI4") {
        health -= kDamage;
        if (eng::AudioSource* hit = eng::findSource(scene(), "HitAud")) hit->play();
        Healthtxt->text = shortest(health);
        eng::Animator* animator = Healthtxt->gameObject().get<eng::Animator>();
        if (!animator) throw eng::MissingReference("Player", "Healthtxt", "has no animator");
        animator->setBool("health", true);
        Invoke("CloseAnimation", kAnimationTime);
    }
    // With 5 taken per hit from 100, the nineteenth hit leaves 5, which is not below the limit,
    // and the twentieth leaves 0 and loses the race. Ads keeps later collisions from scheduling
    // Lose again.
    if (health < kDamage && !Ads) {
        Ads = true;
        playerCamera->setEnabled(false);
        Invoke("Lose", kOutcomeDelay);
        showOutcome(*FailTxt, labelOf(FailTxt, "FailTxt"), "Fully Crashed\nYou Lose", kRed);
    }
}

void Player::CloseAnimation() {
    eng::Animator* animator = Healthtxt->gameObject().get<eng::Animator>();
    if (!animator) throw eng::MissingReference("Player", "Healthtxt", "has no animator");
    animator->setBool("health", false);
}

void Player::Win() {
    // A refused claim ends the handler before the reward, so coming second to another outcome pays
    // nothing and loads nothing.
    if (!pauseAds->claimOutcome("Player.Win")) return;
    applyWinReward(store());
    winlose = 1;
    engine().loadScene("Ending");
    pauseAds->ShowInterstitial();
}

void Player::Lose() {
    if (!pauseAds->claimOutcome("Player.Lose")) return;
    winlose = 0;
    engine().loadScene("Ending");
    pauseAds->ShowInterstitial();
}

}  // namespace game
