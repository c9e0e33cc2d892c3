/*
 * Gives every racer's quad a looping engine sound and creates the race's one-shot sounds under a
 * single object. buildRaceAudio runs once while the scene is put together and hands each engine a
 * boosting callback: the player's quads read the shared pause state, an opponent reads its own AI
 * controller. The countdown then runs by itself, as enabling StartBeeps starts a timed sequence on
 * the two sources it was given.
 */
#include "content/race_audio.h"

#include <algorithm>
#include <string>

#include "content/race_vehicles.h"
#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "drive/engine_sound.h"
#include "drive/quads.h"
#include "engine/audio.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/sequence.h"
#include "game/race/pause.h"

namespace content {

namespace {

eng::AudioSource& oneShot(eng::Scene& s, eng::GameObject& parent, const std::string& name,
                          const char* clip, float seconds, float volume = 1.0f) {
    auto& source = s.create(name, &parent).add<eng::AudioSource>();
    source.clip = clip;
    source.clipLength = seconds;
    source.volume = volume;
    return source;
}

// The garage index of the quad's model, by its name.
std::size_t modelIndex(const drive::CarController& car) {
    const auto it =
        std::find_if(drive::kQuadSpecs.begin(), drive::kQuadSpecs.end(),
                     [&](const drive::QuadSpec& q) { return q.name == car.model.name; });
    // A name found in no spec gives 0, the index of the first spec, so a caller can't tell the two
    // apart.
    return it == drive::kQuadSpecs.end() ? 0
                                         : static_cast<std::size_t>(it - drive::kQuadSpecs.begin());
}

drive::EngineSound& addEngine(eng::GameObject& quad) {
    auto& source = quad.add<eng::AudioSource>();
    source.clip = std::string(eng::kEngineClip);
    source.loop = true;
    auto& engine = quad.add<drive::EngineSound>();
    engine.source = source;
    if (const auto* car = quad.get<drive::CarController>()) engine.model = modelIndex(*car);
    return engine;
}

}  // namespace

void StartBeeps::OnEnable() {
    if (done_) return;
    // Set before the sequence starts, so hiding and showing the counter again doesn't replay the
    // beeps.
    done_ = true;
    eng::Sequence& seq = startSequence("StartBeeps");
    seq.wait(kFirstAfter);
    // Counted from enabling, the short beeps fall at 0.8, 1.8 and 2.8 s; the wait after the last
    // one puts the long beep at 3.8 s.
    for (int i = 0; i < kShort; ++i) {
        seq.then([this] { beep->play(); });
        seq.wait(kApart);
    }
    seq.then([this] { go->play(); });
}

void buildRaceAudio(eng::Scene& s, game::Pause& pause, const RaceVehicles& racers) {
    // The player hears from the chase camera.
    if (eng::GameObject* camera = s.find("MainCamera")) camera->add<eng::AudioListener>();

    for (eng::GameObject* quad : racers.playerQuads) {
        if (!quad) continue;
        // The callback holds a reference, so pause must outlive the engine sounds.
        addEngine(*quad).boosting = [&pause] { return pause.isNitro; };
    }
    for (eng::GameObject* quad : racers.opponents) {
        if (!quad) continue;
        const auto* ai = quad->get<drive::AICarController>();
        // The controller is looked up once, here; a quad without one never counts as boosting.
        addEngine(*quad).boosting = [ai] { return ai && ai->nitro; };
    }

    eng::GameObject& sounds = s.create("RaceSounds");
    oneShot(s, sounds, "HitAud", "hit", 0.35f);
    oneShot(s, sounds, std::string(eng::kUiClickObject), "click", 0.04f);
    auto& beeps = pause.CounterPanel->add<StartBeeps>();
    // The beeps ring out clearly over the music without pushing the mix into clipping.
    beeps.beep = oneShot(s, sounds, "CountdownBeep", "beep", 0.18f, 0.6f);
    beeps.go = oneShot(s, sounds, "CountdownGo", "beep_long", 0.6f, 0.6f);
}

}  // namespace content
