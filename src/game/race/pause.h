#pragma once
// The race controller: sets up the race when the "Race" scene loads, runs the race
// clock, the per-second coin credit and the nitro reserve every frame, handles the
// race screen's buttons, and ends the race with Win or Lose.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/component.h"
#include "engine/object.h"

namespace eng {
class AudioSource;
class Canvas;
class Image;
class Text;
struct SkyMaterial;
}  // namespace eng
namespace drive {
class DrivingControls;
}
namespace ads {
class InterstitialController;
}

namespace game {

class Pause : public eng::Component {
  public:
    Pause();

    // Fields set in the scene, in declaration order.
    eng::Ref<eng::GameObject> PauseSetting{this, "PauseSetting"};
    eng::Ref<eng::Canvas> LoadingPanl{this, "LoadingPanl"};
    eng::Ref<drive::DrivingControls> RMB{this, "RMB"};
    eng::Ref<eng::AudioSource> backgrndMusic{this, "backgrndMusic"};
    float totalTime = 0.0f;
    eng::Ref<eng::Text> timer{this, "timer"};
    bool timeroff = false;
    eng::Ref<eng::GameObject> TimesText{this, "TimesText"};
    bool Ads = false;  // the clock's time-up latch
    eng::Ref<eng::SkyMaterial> SkyboxNight{this, "SkyboxNight"};
    eng::Ref<eng::SkyMaterial> SkyboxSunny{this, "SkyboxSunny"};
    eng::Ref<eng::GameObject> InstructionPanel{this, "InstructionPanel"};
    eng::Ref<eng::GameObject> TransparentPanel{this, "TransparentPanel"};
    eng::Ref<eng::GameObject> CounterPanel{this, "CounterPanel"};
    eng::Ref<eng::GameObject> Quad1{this, "Quad1"};
    eng::Ref<eng::GameObject> Quad2{this, "Quad2"};
    eng::Ref<eng::GameObject> Quad3{this, "Quad3"};
    eng::Ref<eng::GameObject> Quad4{this, "Quad4"};
    eng::Ref<eng::GameObject> Quad5{this, "Quad5"};
    eng::Ref<eng::GameObject> ModernEnvDay{this, "ModernEnvDay"};
    eng::Ref<eng::GameObject> ModernEnvNight{this, "ModernEnvNight"};
    eng::Ref<eng::GameObject> GreenEnvDay{this, "GreenEnvDay"};
    eng::RefList<eng::GameObject> ModernTrackForward{this, "ModernTrackForward"};
    eng::RefList<eng::GameObject> ModernTrackBackward{this, "ModernTrackBackward"};
    eng::RefList<eng::GameObject> GreenTrackForward{this, "GreenTrackForward"};
    eng::RefList<eng::GameObject> GreenTrackBackward{this, "GreenTrackBackward"};
    eng::Ref<eng::GameObject> ModernTrackForwardMode{this, "ModernTrackForwardMode"};
    eng::Ref<eng::GameObject> ModernTrackBackwardMode{this, "ModernTrackBackwardMode"};
    eng::Ref<eng::GameObject> GreenTrackForwardMode{this, "GreenTrackForwardMode"};
    eng::Ref<eng::GameObject> GreenTrackBackwardMode{this, "GreenTrackBackwardMode"};
    eng::Ref<eng::GameObject> OppQuad1{this, "OppQuad1"};
    eng::Ref<eng::GameObject> OppQuad2{this, "OppQuad2"};
    eng::Ref<eng::GameObject> OppQuad3{this, "OppQuad3"};
    eng::Ref<eng::GameObject> OppQuad4{this, "OppQuad4"};
    int32_t TotalOpponentsNumber = 0;
    eng::Ref<eng::Text> TotalOpponentstxt{this, "TotalOpponentstxt"};
    float StartTime = 0.0f;
    int32_t totolcoins = 0;
    bool isNitro = false;
    eng::Ref<eng::AudioSource> nosSFX{this, "nosSFX"};
    float NosNumber = 0.0f;
    eng::Ref<eng::Image> NosPercent1{this, "NosPercent1"};
    // A race scene may have no advertising controller; then nothing is shown.
    eng::Ref<ads::InterstitialController> AdsInters{this, "AdsInters", eng::RefBase::Optional};

    // Scene-load set-up.
    void Awake() override;
    // Per-frame steps: Escape, clock, coin credit, nitro.
    void Update() override;

    void LevelStarter();
    void LevelDetails();
    void ControlerNumber(int i);
    void ControlGameply();
    void functhree();
    void FourSeconds();
    // Game seconds after the scene loaded when the start is shown (functhree) and when
    // the opponents go (FourSeconds).
    static constexpr float kStartShownAt = 0.2f;
    static constexpr float kReleaseAt = 4.0f;
    void ShowInterstitial();

    void SetNos();
    void NitroDown();
    void NitroUp();
    // A nitro bottle's refill: add, cap at 100, refresh the meter.
    void refillNitro(float amount);

    void UpdateLevelTimer(float totalSeconds);

    void PauseBtn();
    void ResumeBtn();
    void RestartBtn();
    void RestartTwoBtn();
    void MenuBtn();
    void MirrorCamera();

    void Win();
    void Lose();
    void LoadSceneDra();

    // One outcome per race: the first of the race's outcome handlers to run claims
    // it and applies its effects; any later one finds it taken and does nothing.
    bool claimOutcome(std::string_view handler);
    bool outcomeClaimed() const { return outcomeClaimed_; }

    // The steps of a frame, also callable on their own.
    void clockStep(float frameTime);
    void coinCredit(float frameTime);
    void nitroStep();

    // "mm:ss" as the race clock shows `totalSeconds`.
    static std::string clockText(float totalSeconds);

  private:
    void showTimeUp(bool won);
    bool outcomeClaimed_ = false;
};

}  // namespace game
