/*
 * Drives one race from loading to outcome. Awake builds the level and schedules the delayed steps
 * by handler name; Update then advances the clock, the coin credit and the nitro meter. A clock
 * that runs out schedules Win or Lose instead of calling it, and both go through claimOutcome, so
 * one result stands even when another handler reports during the delay. Whichever claims first
 * sets RaceOutcome::winlose and schedules the load of "Ending".
 */
#include "game/race/pause.h"

#include <stdexcept>

#include "ads/ads.h"
#include "ads/rules.h"
#include "drive/car_controller.h"
#include "drive/driving_controls.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "game/race/race_outcome.h"
#include "game/race/win_reward.h"
#include "game/state/coins.h"
#include "game/state/level_catalogue.h"

namespace game {

namespace {

// Not zero, so game time creeps on while paused: a real second adds about a thousandth of a second
// to the clock, the coin credit and the scheduled handlers.
constexpr float kPausedTimeScale = 0.001f;
// Taken per boosting frame, not per second: the 50 units a race starts with last 200 frames.
constexpr float kDrainPerFrame = 0.25f;
constexpr float kNitroFull = 100.0f;
constexpr float kCountUpLimit = 300.0f;
constexpr float kOutcomeDelay = 2.0f;
const glm::vec4 kGreen{0.0f, 1.0f, 0.0f, 1.0f};
const glm::vec4 kRed{1.0f, 0.0f, 0.0f, 1.0f};

// At least two digits, the sign in front: 5 -> "05", -3 -> "-03".
std::string twoDigits(int32_t n) {
    int64_t v = n;
    std::string sign = v < 0 ? "-" : "";
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
    return sign + digits;
}

// The text label carried by an object that a field refers to.
eng::Text& labelOf(const eng::Ref<eng::GameObject>& ref, const char* component, const char* field) {
    eng::Text* t = ref->get<eng::Text>();
    if (!t) throw eng::MissingReference(component, field, "has no text label");
    return *t;
}

}  // namespace

// Invoke finds a handler by its string, so each name used with Invoke in this class must be
// registered here with the same spelling.
Pause::Pause() {
    handler("functhree", [this] { functhree(); });
    handler("FourSeconds", [this] { FourSeconds(); });
    handler("Win", [this] { Win(); });
    handler("Lose", [this] { Lose(); });
    handler("LoadSceneDra", [this] { LoadSceneDra(); });
}

void Pause::Awake() {
    eng::SavedStore& saved = store();
    NosNumber = 50.0f;
    NosPercent1->fillAmount = 0.5f;
    time().setTimeScale(1.0f);
    LoadingPanl->setEnabled(true);
    engine().audio().setPaused(saved.getInt("Sound") != 0);
    backgrndMusic->gameObject().setActive(saved.getInt("Music") != 0);
    // Finishing times belong to one race: clear the last race's before the level
    // can switch its finish line off, so nothing stale is ever paid for.
    for (const char* key : {"playertime", "a1", "a2", "a3", "a4"}) saved.setFloat(key, 0.0f);
    // The level must be set up first: LevelDetails counts the opponents that LevelStarter has left
    // active.
    LevelStarter();
    LevelDetails();
    ControlerNumber(saved.getInt("controlN"));
    Invoke("functhree", kStartShownAt);
    Invoke("FourSeconds", kReleaseAt);
}

void Pause::LevelStarter() {
    const LevelInfo* level = levelInfo(store().getInt("LevelNumber"));
    // With no such level, nothing is switched on here and the clock keeps its direction and start
    // from the scene.
    if (!level) return;
    const ModeRules& rules = modeRules(level->mode);

    switch (level->environment) {
        case Environment::ModernEnvDay:
            ModernEnvDay->setActive(true);
            break;
        case Environment::ModernEnvNight:
            ModernEnvNight->setActive(true);
            break;
        case Environment::GreenEnvDay:
            GreenEnvDay->setActive(true);
            break;
    }
    scene().render.skybox = level->sky == Sky::SkyboxNight ? &*SkyboxNight : &*SkyboxSunny;

    const eng::Ref<eng::GameObject>* direction = nullptr;
    const eng::RefList<eng::GameObject>* layouts = nullptr;
    switch (level->track) {
        case Track::ModernTrackForward:
            direction = &ModernTrackForwardMode;
            layouts = &ModernTrackForward;
            break;
        case Track::ModernTrackBackward:
            direction = &ModernTrackBackwardMode;
            layouts = &ModernTrackBackward;
            break;
        case Track::GreenTrackForward:
            direction = &GreenTrackForwardMode;
            layouts = &GreenTrackForward;
            break;
        case Track::GreenTrackBackward:
            direction = &GreenTrackBackwardMode;
            layouts = &GreenTrackBackward;
            break;
    }
    if (!direction || !layouts) throw std::logic_error("the level's track is not one of the four");
    (*direction)->setActive(true);
    (*layouts)[level->layout].setActive(true);

    OppQuad1->setActive(true);
    OppQuad2->setActive(rules.allOpponents);
    OppQuad3->setActive(rules.allOpponents);
    OppQuad4->setActive(rules.allOpponents);

    // A countdown turns the clock round: totalTime starts at the limit and timeroff makes
    // clockStep subtract. Otherwise both keep the values set in the scene.
    if (rules.countdown) {
        totalTime = kCountdownSeconds;
        timeroff = true;
    }
    if (rules.finishLineRemoved) {
        if (eng::GameObject* finish = scene().findWithTag("Finish")) finish->setActive(false);
    }
}

void Pause::LevelDetails() {
    // Only opponents active in the hierarchy count, so starting from 0, a mode with one opponent
    // shows 2 and one with all four shows 5.
    for (const auto* opp : {&OppQuad1, &OppQuad2, &OppQuad3, &OppQuad4})
        if ((*opp)->activeInHierarchy()) ++TotalOpponentsNumber;
    ++TotalOpponentsNumber;  // the player
    TotalOpponentstxt->text = std::to_string(TotalOpponentsNumber);
}

void Pause::ControlerNumber(int i) {
    store().setInt("controlN", i);
    RMB->selectScheme(i);
}

void Pause::ControlGameply() {
    const int current = store().getInt("controlN");
    // A saved scheme outside 0..3 is left alone; otherwise the schemes cycle 0, 1, 2, 3 and back
    // to 0.
    if (current < 0 || current > 3) return;
    ControlerNumber((current + 1) % 4);
}

void Pause::functhree() {
    LoadingPanl->setEnabled(false);
    // The saved flag is zero only until the first start: that race shows the instructions in place
    // of the counter, and later ones show the counter.
    if (store().getInt("gameplaystart") != 0) {
        CounterPanel->setActive(true);
        for (const auto* q : {&Quad1, &Quad2, &Quad3, &Quad4, &Quad5}) (*q)->setActive(true);
    } else {
        store().setInt("gameplaystart", 1);
        InstructionPanel->setActive(true);
        TransparentPanel->setActive(true);
    }
}

void Pause::FourSeconds() {
    const char* names[] = {"OppQuad1", "OppQuad2", "OppQuad3", "OppQuad4"};
    const eng::Ref<eng::GameObject>* opps[] = {&OppQuad1, &OppQuad2, &OppQuad3, &OppQuad4};
    for (int k = 0; k < 4; ++k) {
        eng::GameObject& quad = **opps[k];
        if (!quad.activeInHierarchy()) continue;
        auto* car = quad.get<drive::CarController>();
        if (!car) throw eng::MissingReference("Pause", names[k], "has no car controller");
        car->canControl = true;
    }
}

void Pause::ShowInterstitial() {
    if (ads::InterstitialController* ads = AdsInters.get()) ads::showInterstitial(*ads, log());
}

void Pause::Update() {
    if (input().getKey(eng::Key::Escape)) {
        PauseSetting->setActive(true);
        time().setTimeScale(kPausedTimeScale);
    }
    const float frameTime = time().deltaTime();
    clockStep(frameTime);
    coinCredit(frameTime);
    nitroStep();
}

void Pause::clockStep(float frameTime) {
    totalTime = timeroff ? totalTime - frameTime : totalTime + frameTime;
    UpdateLevelTimer(totalTime);
}

std::string Pause::clockText(float totalSeconds) {
    int32_t minutes = eng::mathx::truncToInt(eng::mathx::floorf32(totalSeconds / 60.0f));
    int32_t seconds =
        eng::mathx::truncToInt(eng::mathx::roundHalfEven(eng::mathx::fmodf32(totalSeconds, 60.0f)));
    if (seconds == 60) {
        seconds = 0;
        minutes = eng::mathx::satAdd(minutes, 1);
    }
    return twoDigits(minutes) + ":" + twoDigits(seconds);
}

void Pause::showTimeUp(bool won) {
    TimesText->setActive(true);
    eng::Text& label = labelOf(TimesText, "Pause", "TimesText");
    label.text = won ? "Times Up\nYou Win" : "Times Up\nYou Lose";
    label.color = won ? kGreen : kRed;
}

void Pause::UpdateLevelTimer(float totalSeconds) {
    const std::string text = clockText(totalSeconds);
    // The Ads latch lets this run once, though the clock stays below zero on later frames.
    // Positions 1 to 3 win and anything else, 0 included, loses. The text built above is not used
    // here: at -0.3 the floored minute would make it "-01:00".
    if (timeroff && totalTime < 0.0f && !Ads) {
        Ads = true;
        const int32_t position = store().getInt("PlayerPosition");
        const bool won = position >= 1 && position <= 3;
        showTimeUp(won);
        timer->text = "00:00";
        Invoke(won ? "Win" : "Lose", kOutcomeDelay);
        return;
    }
    // A race without a countdown is lost after 300 seconds, whatever the player's position.
    if (!timeroff && totalTime > kCountUpLimit && !Ads) {
        Ads = true;
        Invoke("Lose", kOutcomeDelay);
        showTimeUp(false);
        timer->text = "00:00";
        return;
    }
    if (Ads) return;  // time is up: the display stays at "00:00"
    timer->text = text;
}

void Pause::coinCredit(float frameTime) {
    StartTime += frameTime;
    if (StartTime >= 1.0f) {
        totolcoins = addCoins(store(), eng::mathx::truncToInt(StartTime));
        StartTime = 0.0f;
    }
}

void Pause::SetNos() {
    NosPercent1->fillAmount = NosNumber / kNitroFull;
}

void Pause::NitroDown() {
    if (NosNumber > 0.0f) isNitro = true;
}

void Pause::NitroUp() {
    isNitro = false;
}

void Pause::refillNitro(float amount) {
    NosNumber += amount;
    // Capped before SetNos divides by the same 100, which keeps the fill at 1 or below: 90 plus 25
    // shows a full meter.
    if (NosNumber > kNitroFull) NosNumber = kNitroFull;
    SetNos();
}

// The F key shares isNitro with NitroDown and NitroUp. On the frame F is released nothing is
// drained. Once a frame finds the reserve empty, the last line clears the flag, so a later refill
// does not resume the boost until it is asked for again.
void Pause::nitroStep() {
    if (input().getKeyDown(eng::Key::F) && NosNumber > 0.0f) isNitro = true;
    if (input().getKeyUp(eng::Key::F)) {
        isNitro = false;
        return;
    }
    if (isNitro && NosNumber > 0.0f) {
        NosNumber -= kDrainPerFrame;
        NosPercent1->fillAmount = NosNumber / kNitroFull;
        return;
    }
    isNitro = false;
}

void Pause::PauseBtn() {
    time().setTimeScale(kPausedTimeScale);
}
void Pause::ResumeBtn() {
    time().setTimeScale(1.0f);
}

void Pause::RestartBtn() {
    engine().loadScene("Race");
    ShowInterstitial();
}

void Pause::RestartTwoBtn() {
    engine().loadScene("Race");
}
void Pause::MenuBtn() {
    engine().loadScene("Menu");
}
void Pause::MirrorCamera() {
    log().info("B");
}

bool Pause::claimOutcome(std::string_view handler) {
    if (outcomeClaimed_) {
        log().info(std::string(handler) + " ignored: the race's outcome is already decided.");
        return false;
    }
    outcomeClaimed_ = true;
    return true;
}

void Pause::Win() {
    // The claim comes before the reward, because a second run of applyWinReward could raise the
    // level and pay coins again; a repeated Win, or a Win after Lose, stops here.
    if (!claimOutcome("Pause.Win")) return;
    applyWinReward(store());
    RaceOutcome::winlose = 1;
    LoadingPanl->setEnabled(true);
    Invoke("LoadSceneDra", kOutcomeDelay);
    ShowInterstitial();
}

void Pause::Lose() {
    // Once a win has been claimed, a late Lose from the clock stops here and cannot overwrite
    // winlose.
    if (!claimOutcome("Pause.Lose")) return;
    RaceOutcome::winlose = 0;
    LoadingPanl->setEnabled(true);
    Invoke("LoadSceneDra", kOutcomeDelay);
    ShowInterstitial();
}

void Pause::LoadSceneDra() {
    engine().loadScene("Ending");
}

}  // namespace game
