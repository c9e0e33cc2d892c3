#include "game/frontend/menu_screen.h"

#include <string>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/store.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "game/race/end_screen.h"

namespace game {

namespace {

constexpr std::array<MenuScreen::QuadOffer, 4> kOffers = {{
    {5000, "quad2", "Buy in 5,000 coins", "Not Enough Coins! Buy in 5,000 coins"},
    {10000, "quad3", "Buy in 10,000 coins", "Not Enough Coins! Buy in 10,000 coins"},
    {15000, "quad4", "Buy in 15,000 coins", "Not Enough Coins! Buy in 15,000 coins"},
    {20000, "quad5", "Buy in 20,000 coins", "Not Enough Coins! Buy in 20,000 coins"},
}};

constexpr std::array<const char*, 5> kQualityNames = {"Too Low", "Low", "Medium", "High", "Ultra"};

bool inGarage(int32_t index) {
    return index >= 0 && index < MenuScreen::kQuadCount;
}

}  // namespace

const MenuScreen::QuadOffer* MenuScreen::offer(int32_t index) {
    if (index < 1 || index >= kQuadCount) return nullptr;
    return &kOffers[static_cast<std::size_t>(index - 1)];
}

const char* MenuScreen::qualityName(int32_t level) {
    if (level < 0 || level >= static_cast<int32_t>(kQualityNames.size())) return nullptr;
    return kQualityNames[static_cast<std::size_t>(level)];
}

MenuScreen::MenuScreen() {
    handler("firstfunc", [this] { firstfunc(); });
    handler("NextQuad", [this] { NextQuad(); });
    handler("PreviousQuad", [this] { PreviousQuad(); });
    handler("SelectBrn", [this] { SelectBrn(); });
    handler("QuadPurchaser", [this] { QuadPurchaser(); });
    handler("QuadFunction", [this] { QuadFunction(); });
    handler("QuadChanger", [this] { QuadChanger(); });
    handler("MusicBtn", [this] { MusicBtn(); });
    handler("SoundBtn", [this] { SoundBtn(); });
    handler("GraphicBtn", [this] { GraphicBtn(); });
    handler("PlayerName", [this] { PlayerName(); });
}

void MenuScreen::Awake() {
    eng::SavedStore& saved = store();
    // 1. Real time again, whatever the scene before left.
    time().setTimeScale(1.0f);
    // 2. The garage as it stands.
    QuadFunction();
    QuadChanger();
    // 3. The control scheme, written back as it is applied.
    ControlerNumber(saved.getInt("controlN"));
    // 4. The name the player gave. One longer than the field takes (from an older or
    // edited store) is shown cut; the stored value stays until a new name is saved.
    playerNameSet->text = limitedName(saved.getString("playername"), "saved");
    // 5. The first-run state.
    switch (saved.getInt("onlyone")) {
        case 0:
            // The very first start: the tour through settings and language.
            saved.setInt("onlyone", 1);
            MenuScr->setActive(false);
            SettingScr->setActive(true);
            LanguageScr->setActive(true);
            handLang->setActive(true);
            hand1->setActive(true);
            hand3->setActive(true);
            hand4->setActive(true);
            hand5->setActive(true);
            level1hand->setActive(true);
            level2hand->setActive(true);
            level3hand->setActive(true);
            Invoke("firstfunc", kFirstFuncDelay);
            engine().setQuality(2);
            saved.setInt("Quality", 2);
            Letsplay->setActive(true);
            PrivacyPanel->setActive(true);
            break;
        case 1:
            engine().setQuality(saved.getInt("Quality"));
            Letsplay->setActive(false);
            PrivacyPanel->setActive(false);
            saved.setInt("onlyone", 2);
            handLang->setActive(false);
            hand1->setActive(false);
            hand2->setActive(false);
            hand3->setActive(false);
            hand4->setActive(false);
            hand5->setActive(false);
            level1hand->setActive(false);
            level2hand->setActive(false);
            level3hand->setActive(false);
            screenChoice();
            break;
        default:
            // A later start; after a restart of the game this is where the saved
            // quality comes back, within one run it is the level already in force.
            engine().setQuality(saved.getInt("Quality"));
            Letsplay->setActive(false);
            PrivacyPanel->setActive(false);
            screenChoice();
            break;
    }
    // 6. The balance.
    showCoins();
    // 7. Music.
    if (saved.getInt("Music") != 0) {
        MusicOFF->setActive(false);
        MusicON->setActive(true);
        backgrndMusic->gameObject().setActive(true);
    } else {
        MusicOFF->setActive(true);
        MusicON->setActive(false);
        backgrndMusic->gameObject().setActive(false);
    }
    // 8. Sound: its pause holds all audio, the music too.
    if (saved.getInt("Sound") != 0) {
        SoundOFF->setActive(true);
        SoundON->setActive(false);
        engine().audio().setPaused(true);
    } else {
        SoundOFF->setActive(false);
        SoundON->setActive(true);
        engine().audio().setPaused(false);
    }
}

void MenuScreen::screenChoice() {
    if (endScreen::EndingBool) {
        MenuScr->setActive(false);
        LevelScr->setActive(true);
        endScreen::EndingBool = false;
    } else {
        MenuScr->setActive(true);
        LevelScr->setActive(false);
    }
}

void MenuScreen::Update() {
    // The back key asks to quit from the main menu; on the other screens the scene
    // takes it as "back" (the main menu is hidden while they are open).
    if (input().getKey(eng::Key::Escape) && MenuScr->activeInHierarchy()) QuitScr->setActive(true);
}

void MenuScreen::showCoins() {
    CoinsTxt->text = std::to_string(store().getInt("coins"));
}

// ---- garage ------------------------------------------------------------------

void MenuScreen::QuadFunction() {
    if (!inGarage(selectedIndex)) return;
    const QuadOffer* o = offer(selectedIndex);
    if (!o || store().getInt(o->key) != 0) {
        SelectBtn->setActive(true);
        BuyBtn->setActive(false);
        return;
    }
    SelectBtn->setActive(false);
    BuyBtn->setActive(true);
    BuyPrice->text = std::string(o->buyLabel);
}

void MenuScreen::QuadChanger() {
    if (!inGarage(selectedIndex)) return;
    for (int32_t i = 0; i < kQuadCount; ++i) Quads[i].setActive(i == selectedIndex);
    for (int32_t i = 0; i < kQuadCount; ++i) QuadSpecs[i].setActive(i == selectedIndex);
}

void MenuScreen::NextQuad() {
    if (inGarage(selectedIndex)) selectedIndex = (selectedIndex + 1) % kQuadCount;
    QuadFunction();
    QuadChanger();
}

void MenuScreen::PreviousQuad() {
    if (inGarage(selectedIndex)) selectedIndex = (selectedIndex + kQuadCount - 1) % kQuadCount;
    QuadFunction();
    QuadChanger();
}

void MenuScreen::SelectBrn() {
    store().setInt("player", selectedIndex);
}

void MenuScreen::QuadPurchaser() {
    eng::SavedStore& saved = store();
    if (const QuadOffer* o = offer(selectedIndex)) {
        if (saved.getInt("coins") < o->price) {
            SelectBtn->setActive(false);
            BuyBtn->setActive(true);
            BuyPrice->text = std::string(o->refusalLabel);
        } else {
            SelectBtn->setActive(true);
            BuyBtn->setActive(false);
            // A quad already owned is never paid for twice (a repeated press).
            if (saved.getInt(o->key) == 0) {
                saved.setInt("coins", saved.getInt("coins") - o->price);
                saved.setInt(o->key, 1);
            }
        }
    }
    showCoins();
}

// ---- settings ----------------------------------------------------------------

void MenuScreen::MusicBtn() {
    eng::SavedStore& saved = store();
    if (saved.getInt("Music") != 0) {
        MusicOFF->setActive(true);
        MusicON->setActive(false);
        saved.setInt("Music", 0);
        backgrndMusic->gameObject().setActive(false);
    } else {
        MusicOFF->setActive(false);
        MusicON->setActive(true);
        saved.setInt("Music", 1);
        backgrndMusic->gameObject().setActive(true);
    }
}

void MenuScreen::SoundBtn() {
    eng::SavedStore& saved = store();
    if (saved.getInt("Sound") != 0) {
        SoundOFF->setActive(false);
        SoundON->setActive(true);
        saved.setInt("Sound", 0);
        engine().audio().setPaused(false);
    } else {
        SoundOFF->setActive(true);
        SoundON->setActive(false);
        saved.setInt("Sound", 1);
        engine().audio().setPaused(true);
    }
}

void MenuScreen::GraphicBtn() {
    engine().setQuality(eng::mathx::truncToInt(QualitySlider->value()));
    store().setInt("Quality", eng::mathx::truncToInt(QualitySlider->value()));
    if (const char* name = qualityName(eng::mathx::truncToInt(QualitySlider->value())))
        QualityTxt->text = name;
}

void MenuScreen::ControlerNumber(int32_t i) {
    for (int32_t k = 0; k < kSchemeCount; ++k) ContBtnON[k].setActive(false);
    store().setInt("controlN", i);
    // A scheme outside 0..3 (a damaged store) highlights nothing.
    if (i >= 0 && i < kSchemeCount) ContBtnON[i].setActive(true);
}

std::string_view MenuScreen::nameCut(std::string_view name) {
    // Counted as the text entry counts: a lead byte and the continuation bytes that
    // follow it are one character, a stray byte is one on its own.
    std::size_t i = 0;
    for (std::size_t k = 0; k < kNameCharacters && i < name.size(); ++k) {
        const auto lead = static_cast<unsigned char>(name[i]);
        const std::size_t want = (lead & 0xE0u) == 0xC0u   ? 2
                                 : (lead & 0xF0u) == 0xE0u ? 3
                                 : (lead & 0xF8u) == 0xF0u ? 4
                                                           : 1;
        std::size_t len = 1;
        while (len < want && i + len < name.size() &&
               (static_cast<unsigned char>(name[i + len]) & 0xC0u) == 0x80u)
            ++len;
        i += len;
    }
    return name.substr(0, i);
}

std::string MenuScreen::limitedName(const std::string& name, const char* where) {
    const std::string_view cut = nameCut(name);
    if (cut.size() == name.size()) return name;
    log().info(std::string("The ") + where + " player name is " +
               std::to_string(eng::ui::utf8Length(name)) + " characters long; using its first " +
               std::to_string(kNameCharacters) + ".");
    return std::string(cut);
}

void MenuScreen::PlayerName() {
    eng::SavedStore& saved = store();
    // The field keeps to the limit as it is typed into; a text set on it any other
    // way is held to the same limit here.
    saved.setString("playername", limitedName(playerNametxt->text, "typed"));
    // The store may refuse a value (it says why in the log): show what it holds.
    const std::string name = saved.getString("playername");
    log().info("Player String :  " + eng::escapeControl(name));
    playerNameSet->text = limitedName(name, "saved");
}

void MenuScreen::firstfunc() {}

}  // namespace game
