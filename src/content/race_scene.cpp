// The "Race" scene: the race controller, the level's world (environments, track
// directions and layouts, opponents), the HUD and the race's panels.

#include <array>
#include <string>

#include "ads/controllers.h"
#include "content/ad_overlay.h"
#include "content/race_audio.h"
#include "content/race_controls.h"
#include "content/race_effects.h"
#include "content/race_hud.h"
#include "content/race_vehicles.h"
#include "content/scene_builders.h"
#include "content/skies.h"
#include "content/track/green_circuit.h"
#include "content/track/modern_circuit.h"
#include "content/track/test_circuit.h"
#include "content/widgets.h"
#include "content/world/green_scenery.h"
#include "content/world/modern_scenery.h"
#include "drive/car_controller.h"
#include "drive/driving_controls.h"
#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "game/frontend/timed_hiders.h"
#include "game/opponents/checkpoint_dravik.h"
#include "game/opponents/finish_line_dravik.h"
#include "game/opponents/rival_pace.h"
#include "game/race/pause.h"
#include "game/race/race_start.h"
#include "game/state/level_catalogue.h"
#include "game/vehicle/track_reset.h"

namespace content {

namespace {

void buildTrack(eng::Scene& s, eng::GameObject& world, const std::string& name,
                eng::RefList<eng::GameObject>& layouts, eng::Ref<eng::GameObject>& direction) {
    eng::GameObject& dir = inactive(s.create(name + "Mode", &world));
    eng::GameObject& finish = s.create("FinishLine", &dir);
    finish.tag = "Finish";
    finish.setLocalPosition({0.0f, 0.0f, -6.0f});
    // On the same object as the "Finish" tag, so the finish's crossing order is written
    // before the player's quad reads it, and switching the finish off stops both.
    finish.add<game::FinishLine_Dravik>();
    // Each direction races its own circuit.
    const track::TrackGeometry& circuit =
        name.starts_with("Green") ? track::greenCircuit() : track::modernCircuit();
    const track::Direction driven =
        name.ends_with("Backward") ? track::Direction::Backward : track::Direction::Forward;
    track::buildTrack(s, dir, circuit, driven);
    direction = dir;

    eng::GameObject& group = s.create(name, &world);
    for (int i = 0; i < 4; ++i)
        layouts.push_back(&inactive(s.create("Layout" + std::to_string(i), &group)));
    track::buildLayouts(s, layouts.items(), circuit, driven);
}

// The level's surroundings, the four track directions and the spare barrel.
void buildRaceWorld(eng::Scene& s, eng::GameObject& world, game::Pause& pause) {
    // A level races one circuit in its own surroundings: only those are dressed, and
    // the other circuit's stay empty, never shown. A level outside the fifty shows
    // neither but keeps both, as it always has.
    const game::LevelInfo* level = game::levelInfo(s.engine().store().getInt("LevelNumber"));
    const bool green = level && level->environment == game::Environment::GreenEnvDay;
    eng::GameObject& modernDay = inactive(s.create("ModernEnvDay", &world));
    eng::GameObject& modernNight = inactive(s.create("ModernEnvNight", &world));
    if (!green) buildModernScenery(s, modernDay, modernNight, track::modernCircuit());
    pause.ModernEnvDay = modernDay;
    pause.ModernEnvNight = modernNight;
    pause.GreenEnvDay = inactive(s.create("GreenEnvDay", &world));
    if (green || !level) buildGreenScenery(s, *pause.GreenEnvDay, track::greenCircuit());
    pause.SkyboxSunny = skyboxSunny();
    pause.SkyboxNight = skyboxNight();
    buildTrack(s, world, "ModernTrackForward", pause.ModernTrackForward,
               pause.ModernTrackForwardMode);
    buildTrack(s, world, "ModernTrackBackward", pause.ModernTrackBackward,
               pause.ModernTrackBackwardMode);
    buildTrack(s, world, "GreenTrackForward", pause.GreenTrackForward, pause.GreenTrackForwardMode);
    buildTrack(s, world, "GreenTrackBackward", pause.GreenTrackBackward,
               pause.GreenTrackBackwardMode);

    // A spare barrel, parked under the ground where nothing touches it.
    eng::GameObject& barrel = s.create("Barrel", &world);
    barrel.tag = "damage";
    barrel.layer = eng::layers::Obstacle;
    barrel.setLocalPosition({0.0f, -200.0f, 0.0f});
    barrel.add<eng::BoxCollider>().size = {1.2f, 1.4f, 1.2f};
}

// The race's music and the nitro's sound.
void buildRaceSound(eng::Scene& s, game::Pause& pause) {
    eng::GameObject& music = s.create("backgrndMusic");
    auto& musicSource = music.add<eng::AudioSource>();
    musicSource.clip = "music_race";
    musicSource.loop = true;
    musicSource.playOnAwake = true;
    pause.backgrndMusic = musicSource;
    eng::GameObject& nos = s.create("nosSFX");
    auto& nosSource = nos.add<eng::AudioSource>();
    nosSource.clip = "nitro";
    nosSource.loop = true;
    pause.nosSFX = nosSource;
}

// The clock and the count of racers, at the top of the HUD.
void buildClockAndRacers(eng::Scene& s, eng::GameObject& hud, game::Pause& pause) {
    eng::GameObject& clockBack =
        panel(s, "ClockPanel", hud, {{0.5f, 0.0f}, {0.0f, 44.0f}, {200.0f, 64.0f}});
    pause.timer =
        *label(s, "timer", clockBack, "00:00", {{0.5f, 0.5f}, {0, 0}, {200.0f, 64.0f}}, 44.0f)
             .get<eng::Text>();
    eng::GameObject& racers =
        panel(s, "RacersPanel", hud, {{0.0f, 0.0f}, {95.0f, 44.0f}, {160.0f, 64.0f}});
    label(s, "RacersCaption", racers, "RACERS", {{0.5f, 0.5f}, {-30.0f, 0.0f}, {100.0f, 40.0f}},
          22.0f, colors::accent);
    pause.TotalOpponentstxt = *label(s, "TotalOpponentstxt", racers, "0",
                                     {{0.5f, 0.5f}, {50.0f, 0.0f}, {60.0f, 50.0f}}, 40.0f)
                                   .get<eng::Text>();
}

// The player's position, set at every checkpoint.
void buildCarPosition(eng::Scene& s, eng::GameObject& hud, game::Pause& pause) {
    // Every checkpoint of every direction shows the player's number on one label, so it
    // reads the position at the latest checkpoint passed.
    eng::GameObject& positionBox =
        panel(s, "CarPositionPanel", hud, {{0.0f, 0.0f}, {435.0f, 44.0f}, {160.0f, 64.0f}});
    label(s, "CarPositionCaption", positionBox, "POS",
          {{0.5f, 0.5f}, {-30.0f, 0.0f}, {100.0f, 40.0f}}, 22.0f, colors::accent);
    auto& carPosition = *label(s, "CarPosition", positionBox, "-",
                               {{0.5f, 0.5f}, {50.0f, 0.0f}, {60.0f, 50.0f}}, 40.0f)
                             .get<eng::Text>();
    for (const auto* direction : {&pause.ModernTrackForwardMode, &pause.ModernTrackBackwardMode,
                                  &pause.GreenTrackForwardMode, &pause.GreenTrackBackwardMode}) {
        eng::GameObject* checkpoints = s.find((*direction)->name() + "/Checkpoints");
        if (!checkpoints) continue;
        for (eng::GameObject* gate : checkpoints->children()) {
            gate->add<game::Checkpoint_Dravik>().CarPosition = carPosition;
            gate->add<CheckpointCrossings>();
        }
    }
}

void buildRaceReadings(eng::Scene& s, eng::GameObject& hud, game::Pause& pause,
                       const RaceVehicles& vehicles) {
    // The race's own readings: checkpoints under the clock, the wrong-way warning
    // large and red under them, the speed at the bottom in the middle, between the
    // steer buttons and the pedals.
    auto& readings = hud.add<RaceHud>();
    eng::GameObject& checkpointBox =
        panel(s, "CheckpointPanel", hud, {{0.5f, 0.0f}, {0.0f, 104.0f}, {200.0f, 44.0f}});
    label(s, "CheckpointCaption", checkpointBox, "CHECKPOINTS",
          {{0.5f, 0.5f}, {-40.0f, 0.0f}, {116.0f, 30.0f}}, 18.0f, colors::accent);
    readings.CheckpointTxt = textOf(label(s, "CheckpointTxt", checkpointBox, "0/0",
                                          {{0.5f, 0.5f}, {56.0f, 0.0f}, {80.0f, 40.0f}}, 30.0f));
    eng::GameObject& wrongWay = inactive(label(s, "WrongWayTxt", hud, "WRONG WAY",
                                               {{0.5f, 0.0f}, {0.0f, 172.0f}, {640.0f, 90.0f}},
                                               80.0f, {0.95f, 0.12f, 0.10f, 1.0f}));
    textOf(wrongWay).bold = true;
    readings.WrongWayTxt = wrongWay;
    eng::GameObject& speedBox =
        panel(s, "SpeedPanel", hud, {{0.5f, 1.0f}, {0.0f, -58.0f}, {190.0f, 80.0f}});
    eng::GameObject& speed =
        label(s, "SpeedTxt", speedBox, "0", {{0.5f, 0.5f}, {-28.0f, 0.0f}, {112.0f, 64.0f}}, 54.0f);
    textOf(speed).bold = true;
    readings.SpeedTxt = textOf(speed);
    label(s, "SpeedCaption", speedBox, "KM/H", {{0.5f, 0.5f}, {58.0f, 8.0f}, {70.0f, 30.0f}}, 22.0f,
          colors::accent);
    for (const auto* direction : {&pause.ModernTrackForwardMode, &pause.ModernTrackBackwardMode,
                                  &pause.GreenTrackForwardMode, &pause.GreenTrackBackwardMode})
        readings.Directions.push_back(&**direction);
    readings.PositionsPanel = vehicles.positionsPanel;
    for (std::size_t k = 0; k < vehicles.opponents.size(); ++k) {
        readings.Opponents.push_back(vehicles.opponents[k]);
        readings.PositionRows.push_back(vehicles.positionRows[k]);
    }
}

// The lap times' text over the view and the nitro's meter.
void buildTimesAndNitro(eng::Scene& s, eng::GameObject& hud, game::Pause& pause) {
    eng::GameObject& timesText =
        inactive(label(s, "TimesText", hud, "", {{0.5f, 0.4f}, {0, 0}, {700.0f, 180.0f}}, 72.0f));
    timesText.get<eng::Text>()->bold = true;
    pause.TimesText = timesText;

    eng::GameObject& meter = panel(
        s, "NosMeter", hud, {{1.0f, 1.0f}, {-350.0f, -70.0f}, {280.0f, 34.0f}}, colors::buttonDark);
    eng::GameObject& fill = s.create("NosPercent1", &meter);
    fill.add<eng::UiRect>().fill(4.0f);
    auto& fillImage = fill.add<eng::Image>();
    fillImage.color = colors::nitro;
    fillImage.fill = eng::Image::Fill::Horizontal;
    fillImage.raycastTarget = false;
    pause.NosPercent1 = fillImage;
}

// The HUD's buttons: pause, controls, mirror and the nitro among the driving controls.
void buildHudButtons(eng::Scene& s, eng::GameObject& hud, game::Pause& pause,
                     eng::GameObject& pausePanel, RaceControlsView& controlsView) {
    button(
        s, "PauseBtn", hud, "II", {{1.0f, 0.0f}, {-60.0f, 50.0f}, {72.0f, 72.0f}},
        [&pause, &pausePanel] {
            pause.PauseBtn();
            pausePanel.setActive(true);
        },
        colors::buttonDark);
    button(
        s, "ControlGameply", hud, "CONTROLS", {{1.0f, 0.0f}, {-200.0f, 50.0f}, {180.0f, 56.0f}},
        [&pause] { pause.ControlGameply(); }, colors::buttonDark);
    button(
        s, "MirrorCamera", hud, "MIRROR", {{1.0f, 0.0f}, {-380.0f, 50.0f}, {150.0f, 56.0f}},
        [&pause] { pause.MirrorCamera(); }, colors::buttonDark);
    // The nitro button is one of the on-screen controls: it gives way to the keyboard
    // and the controller with them (F and the controller's button boost then).
    eng::GameObject& nitroBtn =
        button(s, "NitroDown", *controlsView.RaceControls, "NITRO",
               {{1.0f, 1.0f}, {-110.0f, -70.0f}, {160.0f, 90.0f}}, {}, colors::nitro);
    eng::Button& nitroButton = nitroBtn.require<eng::Button>();
    nitroButton.onPointerDown = [&pause] { pause.NitroDown(); };
    nitroButton.onPointerUp = [&pause] { pause.NitroUp(); };
}

// The pause panel's box: resume, restart and back to the menu.
void buildPauseBox(eng::Scene& s, game::Pause& pause, eng::GameObject& pausePanel) {
    eng::GameObject& pauseBox =
        panel(s, "PauseBox", pausePanel, {{0.5f, 0.5f}, {0, 0}, {460.0f, 420.0f}});
    label(s, "PausedTitle", pauseBox, "PAUSED", {{0.5f, 0.0f}, {0.0f, 60.0f}, {400.0f, 70.0f}},
          56.0f, colors::accent);
    button(s, "ResumeBtn", pauseBox, "RESUME", {{0.5f, 0.0f}, {0.0f, 160.0f}, {320.0f, 70.0f}},
           [&pause, &pausePanel] {
               pause.ResumeBtn();
               pausePanel.setActive(false);
           });
    // A restart from the pause panel races again at once, in view: no advertisement
    // over a race that is still to be run.
    button(s, "RestartTwoBtn", pauseBox, "RESTART", {{0.5f, 0.0f}, {0.0f, 250.0f}, {320.0f, 70.0f}},
           [&pause] { pause.RestartTwoBtn(); });
    button(
        s, "MenuBtn", pauseBox, "MENU", {{0.5f, 0.0f}, {0.0f, 340.0f}, {320.0f, 70.0f}},
        [&pause] { pause.MenuBtn(); }, colors::buttonDark);
}

void buildStartCanvas(eng::Scene& s, game::Pause& pause) {
    eng::GameObject& start = canvas(s, "StartCanvas", 5);
    // Over the whole view but see-through and never hit: presses and touches go on to
    // the driving controls and the HUD below.
    eng::GameObject& transparent =
        inactive(fullPanel(s, "TransparentPanel", start, {0.0f, 0.0f, 0.0f, 0.0f}));
    transparent.get<eng::Image>()->raycastTarget = false;
    pause.TransparentPanel = transparent;
    // The first race's card: a strip under the clock's checkpoint count, between the
    // standings and the map, above the road ahead and clear of the on-screen controls;
    // it goes when the player first drives.
    eng::GameObject& instructions = inactive(
        panel(s, "InstructionPanel", start, {{0.5f, 0.0f}, {0.0f, 198.0f}, {740.0f, 120.0f}}));
    pause.InstructionPanel = instructions;
    auto& card = instructions.add<game::InstructionCard>();
    card.controls = *pause.RMB;
    card.TransparentPanel = transparent;
    alignedLabel(s, "InstructionTitle", instructions, "HOW TO RACE",
                 {{0.0f, 0.0f}, {280.0f, 22.0f}, {520.0f, 32.0f}}, 26.0f, eng::Text::Align::Left,
                 colors::accent, true);
    alignedLabel(s, "InstructionText", instructions,
                 "Arrows or W A S D drive and steer, F boosts.\n"
                 "Grab coins and nitro bottles, dodge the barrels.\n"
                 "R puts you back on the track, Escape pauses.",
                 {{0.0f, 0.0f}, {280.0f, 78.0f}, {520.0f, 76.0f}}, 20.0f, eng::Text::Align::Left);
    button(s, "CloseInstructions", instructions, "GOT IT",
           {{1.0f, 0.5f}, {-100.0f, 0.0f}, {160.0f, 60.0f}}, [&card] { card.Close(); });
    // The counter over its lights, under the checkpoint count and high above the road
    // ahead and the rider, between the standings and the map.
    eng::GameObject& counter =
        inactive(label(s, "CounterPanel", start, "GET READY",
                       {{0.5f, 0.0f}, {0.0f, 172.0f}, {600.0f, 90.0f}}, 64.0f, colors::accent));
    pause.CounterPanel = counter;
    counter.get<eng::Text>()->bold = true;
    auto& lights = counter.add<game::StartLights>();
    lights.Counter = *counter.get<eng::Text>();
    lights.releaseAt = game::Pause::kReleaseAt;
    // The counter and its lights go a second or so after they turn green: shown at
    // 0.2 s, green at 4 s, gone at 5.2 s.
    counter.add<game::CloseObts>().time = 5;
    std::array<eng::Ref<eng::GameObject>*, 5> quads = {&pause.Quad1, &pause.Quad2, &pause.Quad3,
                                                       &pause.Quad4, &pause.Quad5};
    for (int i = 0; i < 5; ++i) {
        float x = (static_cast<float>(i) - 2.0f) * 90.0f;
        eng::GameObject& light =
            inactive(panel(s, "Quad" + std::to_string(i + 1), start,
                           {{0.5f, 0.0f}, {x, 242.0f}, {70.0f, 40.0f}}, game::StartLights::kUnlit));
        light.get<eng::Image>()->cornerRadius = 8.0f;
        light.add<game::CloseObts>().time = 5;
        lights.Lamps.push_back(light.get<eng::Image>());
        *quads[i] = light;
    }
}

void buildLoadingCanvas(eng::Scene& s, game::Pause& pause) {
    eng::GameObject& loading = canvas(s, "LoadingPanl", 20);
    pause.LoadingPanl = *loading.get<eng::Canvas>();
    fullPanel(s, "LoadingBackground", loading, {0.05f, 0.06f, 0.08f, 1.0f});
    label(s, "LoadingText", loading, "LOADING", {{0.5f, 0.5f}, {0, 0}, {600.0f, 90.0f}}, 56.0f,
          colors::accent);
}

}  // namespace

void buildRace(eng::Scene& s) {
    // The race controller comes first, so its set-up runs before anything else wakes.
    eng::GameObject& controller = s.create("RaceController");
    auto& pause = controller.add<game::Pause>();

    // World.
    eng::GameObject& world = s.create("World");
    buildRaceWorld(s, world, pause);

    // Sound.
    buildRaceSound(s, pause);

    // On-screen driving controls.
    eng::GameObject& rmb = s.create("RMB");
    pause.RMB = rmb.add<drive::DrivingControls>();

    // Advertisements: the race controller asks for an interstitial when the race ends
    // and on restart.
    pause.AdsInters = s.create("AdsInters").add<ads::InterstitialAds>();

    // HUD.
    eng::GameObject& hud = canvas(s, "HUD", 0);
    RaceControlsView& controlsView = buildRaceControls(s, hud, *pause.RMB);
    // The racers, and their start spots in every track direction.
    const RaceVehicles vehicles = buildRaceVehicles(s, world, hud, pause);
    // Every racer is put back on the track when it leaves it; the rivals race at the
    // pace of the level.
    for (eng::GameObject* quad : vehicles.playerQuads) quad->add<game::TrackReset>();
    for (std::size_t k = 0; k < vehicles.opponents.size(); ++k) {
        vehicles.opponents[k]->add<game::TrackReset>();
        vehicles.opponents[k]->add<game::RivalPace>().rival = static_cast<int>(k) + 1;
    }
    addRaceEffects(s, vehicles);
    for (const auto* direction : {&pause.ModernTrackForwardMode, &pause.ModernTrackBackwardMode,
                                  &pause.GreenTrackForwardMode, &pause.GreenTrackBackwardMode})
        placeGrid(s, **direction, vehicles);
    buildClockAndRacers(s, hud, pause);
    buildCarPosition(s, hud, pause);
    buildRaceReadings(s, hud, pause, vehicles);
    buildTimesAndNitro(s, hud, pause);

    eng::GameObject& pauseSetting = canvas(s, "PauseCanvas", 10);
    eng::GameObject& pausePanel = inactive(fullPanel(s, "PauseSetting", pauseSetting));
    pause.PauseSetting = pausePanel;

    buildHudButtons(s, hud, pause, pausePanel, controlsView);
    buildPauseBox(s, pause, pausePanel);

    // Start of the race: the first-race instructions, or the start counter.
    buildStartCanvas(s, pause);

    // The loading screen: a canvas of its own, shown while its drawing is enabled.
    buildLoadingCanvas(s, pause);

    buildAdOverlay(s);
    buildRaceAudio(s, pause, vehicles);
}

}  // namespace content
