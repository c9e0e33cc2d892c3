#pragma once
// The results board of the end scene. When it first runs it turns the last race
// into coins: a time, a drift and a nitro bonus, each multiplied by a factor that
// falls with the finishing position, paid once. The double-coins button shows an
// advertisement and pays the shown total again, doubling it. Every frame it fills
// the five standings rows from the saved positions and times.

#include <array>
#include <cstdint>
#include <string>

#include "engine/component.h"
#include "engine/object.h"

namespace eng {
class Text;
}
namespace ads {
class InterstitialController;
class RewardedController;
}  // namespace ads

namespace game {

class playerStatistics : public eng::Component {
  public:
    playerStatistics();

    // Fields set in the scene, in declaration order.
    eng::Ref<eng::Text> pos1{this, "pos1"};
    eng::Ref<eng::Text> pos2{this, "pos2"};
    eng::Ref<eng::Text> pos3{this, "pos3"};
    eng::Ref<eng::Text> pos4{this, "pos4"};
    eng::Ref<eng::Text> pos5{this, "pos5"};
    eng::Ref<eng::Text> Time1{this, "Time1"};
    eng::Ref<eng::Text> Time2{this, "Time2"};
    eng::Ref<eng::Text> Time3{this, "Time3"};
    eng::Ref<eng::Text> Time4{this, "Time4"};
    eng::Ref<eng::Text> Time5{this, "Time5"};
    eng::Ref<eng::GameObject> Red1{this, "Red1"};
    eng::Ref<eng::GameObject> Red2{this, "Red2"};
    eng::Ref<eng::GameObject> Red3{this, "Red3"};
    eng::Ref<eng::GameObject> Red4{this, "Red4"};
    eng::Ref<eng::GameObject> Red5{this, "Red5"};
    eng::Ref<eng::Text> PlayerPosition{this, "PlayerPosition"};
    eng::Ref<eng::Text> PlayerPosition2{this, "PlayerPosition2"};
    eng::Ref<eng::Text> XTime{this, "XTime"};
    eng::Ref<eng::Text> XDrift{this, "XDrift"};
    eng::Ref<eng::Text> XNos{this, "XNos"};
    eng::Ref<eng::Text> TotalTime{this, "TotalTime"};
    eng::Ref<eng::Text> TotalDrift{this, "TotalDrift"};
    eng::Ref<eng::Text> TotalNos{this, "TotalNos"};
    eng::Ref<eng::Text> TotalResult{this, "TotalResult"};
    int32_t total = 0;  // the shown total
    eng::Ref<ads::InterstitialController> AdsInters{this, "AdsInters"};
    eng::Ref<ads::RewardedController> AdsRewards{this, "AdsRewards"};

    // The bonus computation and its payment, once per appearance of the board.
    void Start() override;
    // The standings rows.
    void Update() override;

    // Double-coins button: an advertisement shown pays the total again and doubles it.
    void DoubleCoins();

    // "mm:ss:hh" of a finishing time in seconds (hh = hundredths of a second).
    static std::string timeText(float seconds);

  private:
    std::array<eng::Ref<eng::Text>*, 5> names_;
    std::array<eng::Ref<eng::Text>*, 5> times_;
    std::array<eng::Ref<eng::GameObject>*, 5> highlights_;
};

}  // namespace game
