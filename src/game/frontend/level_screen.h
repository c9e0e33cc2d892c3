#pragma once
// The level select's controller. Progress lives in two saved keys: "LevelNumber",
// the level to race next, and "LockNumber", how many level buttons are unlocked. On
// first showing it brings the lock number up to the level the player has reached,
// unlocks that many buttons, shows the group of ten that holds the lock number and
// offers the next unlock for coins. Picking a level shows its mode and field size;
// play starts the race.

#include <cstdint>

#include "engine/component.h"
#include "engine/object.h"

namespace eng {
class Button;
class Text;
}  // namespace eng

namespace game {

class LevelScreen : public eng::Component {
  public:
    LevelScreen();

    // Fields set in the scene, in declaration order.
    eng::RefList<eng::Button> levels{this, "levels"};  // entry k: the button of level k + 1
    eng::Ref<eng::GameObject> SkipLevelBtn{this, "SkipLevelBtn"};
    eng::Ref<eng::Text> CoinsTxt{this, "CoinsTxt"};
    eng::Ref<eng::GameObject> LevelPart1{this, "LevelPart1"};
    eng::Ref<eng::GameObject> LevelPart2{this, "LevelPart2"};
    eng::Ref<eng::GameObject> LevelPart3{this, "LevelPart3"};
    eng::Ref<eng::GameObject> Classictxt{this, "Classictxt"};
    eng::Ref<eng::GameObject> TimeTrialtxt{this, "TimeTrialtxt"};
    eng::Ref<eng::GameObject> OnevsOnetxt{this, "OnevsOnetxt"};
    eng::Ref<eng::GameObject> Eliminationtxt{this, "Eliminationtxt"};
    eng::Ref<eng::GameObject> ClassictxtD{this, "ClassictxtD"};
    eng::Ref<eng::GameObject> TimeTrialtxtD{this, "TimeTrialtxtD"};
    eng::Ref<eng::GameObject> OnevsOnetxtD{this, "OnevsOnetxtD"};
    eng::Ref<eng::GameObject> EliminationtxtD{this, "EliminationtxtD"};
    eng::Ref<eng::Text> LevelNumbertxt{this, "LevelNumbertxt"};
    eng::Ref<eng::GameObject> FivePlayer{this, "FivePlayer"};
    eng::Ref<eng::GameObject> TwoPlayer{this, "TwoPlayer"};
    eng::Ref<eng::GameObject> thirdbr{this, "thirdbr"};
    eng::Ref<eng::GameObject> secondbr{this, "secondbr"};
    eng::Ref<eng::Text> levelidentity{this, "levelidentity"};

    static constexpr int32_t kLockCap = 30;
    static constexpr int32_t kUnlockPrice = 2500;
    static constexpr int32_t kGroupSize = 10;

    // The set-up, on first activation.
    void Awake() override;

    // A level button: records level `i` as the one to race and shows its mode.
    void levelNumber(int32_t i);
    // Buys one more unlocked level for 2,500 coins.
    void SkipLevel();
    // Play: loads "Race" for the saved level.
    void loadScene();
    // Shows mode and field size of the saved "LevelNumber".
    void LevelStarter();
    // Shows the group of ten that holds the lock number.
    void LevelBarFunc();

    // The skip button by the set-up's rule, for when the balance has changed
    // otherwise than by a purchase (rewarded coins, the garage).
    void updateSkipButton();

  private:
    void setUp();
    uint64_t lastPurchaseFrame_ = UINT64_MAX;
};

}  // namespace game
