#pragma once
// The main menu's controller. When the menu scene starts it restores the saved
// settings onto the screens, runs the first-run tour on the very first start, opens
// the level select when the end scene asked for it, and sets up the garage. The
// garage shows one of the five quads at a time with its figures; the player steps
// through them, buys the locked ones and picks one to race ("player"). The settings
// handlers (music, sound, graphics quality, control scheme, player name) and the back
// key live here too.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/component.h"
#include "engine/object.h"

namespace eng {
class AudioSource;
class Slider;
class Text;
class TextEntry;
}  // namespace eng

namespace game {

class MenuScreen : public eng::Component {
  public:
    MenuScreen();

    // Fields set in the scene, in declaration order.
    int32_t selectedIndex = 0;  // garage position 0..4 of the quad on show
    eng::Ref<eng::GameObject> SelectBtn{this, "SelectBtn"};
    eng::Ref<eng::GameObject> BuyBtn{this, "BuyBtn"};
    eng::Ref<eng::Text> BuyPrice{this, "BuyPrice"};
    eng::Ref<eng::Text> CoinsTxt{this, "CoinsTxt"};
    eng::Ref<eng::GameObject> MusicON{this, "MusicON"};
    eng::Ref<eng::GameObject> MusicOFF{this, "MusicOFF"};
    eng::Ref<eng::GameObject> SoundON{this, "SoundON"};
    eng::Ref<eng::GameObject> SoundOFF{this, "SoundOFF"};
    eng::RefList<eng::GameObject> Quads{this, "Quads"};
    eng::RefList<eng::GameObject> QuadSpecs{this, "QuadSpecs"};
    eng::RefList<eng::GameObject> ContBtnON{this, "ContBtnON"};
    eng::Ref<eng::GameObject> MenuScr{this, "MenuScr"};
    eng::Ref<eng::GameObject> LevelScr{this, "LevelScr"};
    eng::Ref<eng::GameObject> SettingScr{this, "SettingScr"};
    eng::Ref<eng::GameObject> QuitScr{this, "QuitScr"};
    eng::Ref<eng::GameObject> LanguageScr{this, "LanguageScr"};
    eng::Ref<eng::GameObject> hand1{this, "hand1"};
    eng::Ref<eng::GameObject> hand2{this, "hand2"};
    eng::Ref<eng::GameObject> hand3{this, "hand3"};
    eng::Ref<eng::GameObject> hand4{this, "hand4"};
    eng::Ref<eng::GameObject> hand5{this, "hand5"};
    eng::Ref<eng::GameObject> handLang{this, "handLang"};
    eng::Ref<eng::GameObject> level1hand{this, "level1hand"};
    eng::Ref<eng::GameObject> level2hand{this, "level2hand"};
    eng::Ref<eng::GameObject> level3hand{this, "level3hand"};
    eng::Ref<eng::AudioSource> backgrndMusic{this, "backgrndMusic"};
    eng::Ref<eng::TextEntry> playerNametxt{this, "playerNametxt"};  // the name field
    eng::Ref<eng::Text> playerNameSet{this, "playerNameSet"};
    eng::Ref<eng::GameObject> Letsplay{this, "Letsplay"};
    eng::Ref<eng::GameObject> PrivacyPanel{this, "PrivacyPanel"};
    eng::Ref<eng::Text> QualityTxt{this, "QualityTxt"};
    eng::Ref<eng::Slider> QualitySlider{this, "QualitySlider"};

    static constexpr int32_t kQuadCount = 5;
    static constexpr int32_t kSchemeCount = 4;
    static constexpr float kFirstFuncDelay = 10.0f;
    // The longest name the settings take and show, in characters (UTF-8 code points).
    static constexpr std::size_t kNameCharacters = 20;
    // The first kNameCharacters characters of `name`; never splits a character.
    static std::string_view nameCut(std::string_view name);

    // Price in coins and the saved ownership key of garage position 1..4.
    struct QuadOffer {
        int32_t price;
        std::string_view key;
        std::string_view buyLabel;
        std::string_view refusalLabel;
    };
    // The offer of garage position `index`, or null for position 0 (always owned)
    // and anything outside 0..4.
    static const QuadOffer* offer(int32_t index);
    // The name of quality level 0..4, or null for any other level.
    static const char* qualityName(int32_t level);

    // The opening sequence, when the menu scene starts.
    void Awake() override;
    // The back key: while it is held on the main menu the quit confirmation shows.
    void Update() override;

    // Garage.
    void NextQuad();
    void PreviousQuad();
    void SelectBrn();
    void QuadPurchaser();
    void QuadFunction();
    void QuadChanger();

    // Settings.
    void MusicBtn();
    void SoundBtn();
    void GraphicBtn();
    void ControlerNumber(int32_t i);
    void PlayerName();
    // Scheduled by name on the very first start; does nothing.
    void firstfunc();

  private:
    // The name cut to the limit, saying so in the log when it had to be cut.
    std::string limitedName(const std::string& name, const char* where);
    void showCoins();
    void screenChoice();
};

}  // namespace game
