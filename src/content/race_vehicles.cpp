#include "content/race_vehicles.h"

#include <string>

#include "content/widgets.h"
#include "content/world/quad_models.h"
#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "drive/chase_camera.h"
#include "drive/finish_camera.h"
#include "drive/player_driver.h"
#include "drive/quads.h"
#include "drive/skid_marks.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/light.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/physics.h"
#include "engine/scene.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "game/frontend/timed_hiders.h"
#include "game/opponents/dravik_ai.h"
#include "game/opponents/player_position.h"
#include "game/opponents/spawn_ai.h"
#include "game/race/pause.h"
#include "game/vehicle/ai_manager.h"
#include "game/vehicle/angle_adjuster.h"
#include "game/vehicle/player.h"
#include "game/vehicle/smooth_map.h"
#include "game/vehicle/spawn_truck.h"
#include "game/vehicle/vehicle_manager.h"

namespace content {

namespace {

// A drivable quad with the computer driver, the stabiliser and the progress tracker
// every racer has; switched off until the race needs it.
struct Racer {
    eng::GameObject& quad;
    drive::CarController& car;
    drive::AICarController& ai;
    game::Dravik_AI& tracker;
};

// A quad's headlight: one spot at the front of the body, tipped a little towards the
// road, lit only under a night sky. The rivals' lamps are dimmer than the player's, so
// a full grid at night does not wash the road out in front of the player.
eng::Light& addHeadlight(eng::Scene& s, eng::GameObject& quad, bool player) {
    glm::vec3 size{1.2f, 0.7f, 2.0f};
    glm::vec3 center{0.0f, 0.45f, 0.0f};
    if (const auto* box = quad.get<eng::BoxCollider>()) {
        size = box->size;
        center = box->center;
    }
    eng::GameObject& lamp = s.create(quad.name() + "Headlight", &quad);
    lamp.setLocalPosition(center + glm::vec3(0.0f, size.y * 0.2f, size.z * 0.5f + 0.04f));
    lamp.setLocalRotation(eng::mathx::fromEuler(glm::vec3(7.0f, 0.0f, 0.0f)));
    auto& light = lamp.add<eng::Light>();
    light.type = eng::Light::Type::Spot;
    light.color = {1.0f, 0.93f, 0.78f};
    light.intensity = player ? 3.2f : 1.4f;
    light.range = player ? 40.0f : 30.0f;
    light.spotAngle = 80.0f;
    light.nightOnly = true;
    light.bodySize = {size.x * 0.55f, 0.14f, 0.06f};
    return light;
}

// `look` is the quad's model (quad_models.h), rider on board; its headlight shines
// from the model's own lenses. `shown` false leaves the model off: a player quad the
// race never switches on, whose meshes would only take memory.
Racer makeRacer(eng::Scene& s, eng::GameObject& parent, const std::string& name,
                const std::string& tag, const drive::QuadSpec& model, int look, bool shown = true) {
    eng::GameObject& quad = s.create(name, &parent);
    quad.tag = tag;
    quad.setActive(false);
    drive::CarController& car = drive::equipQuad(quad, model);
    if (shown) {
        addQuadModel(s, quad, look, true);
        // A racing quad steers through all its bar poses: made now, with the scene,
        // rather than one by one in the race's frames.
        quadMeshes(look, true).makeAllBars();
    }
    eng::Light& headlight = addHeadlight(s, quad, tag == "Player");
    headlight.drawBody = false;
    headlight.gameObject().setLocalPosition(quadHeadlightPoint(look));
    auto& ai = quad.add<drive::AICarController>();
    auto& stabiliser = quad.add<game::AngleAdjuster>();
    stabiliser.detectionLayer = eng::layers::bit(eng::layers::Ground);
    auto& tracker = quad.add<game::Dravik_AI>();
    return {quad, car, ai, tracker};
}

constexpr float kPositionRowHeight = 34.0f;

// One row of the positions panel: its caption and number in a group of their own
// ("playerpositionRow"), so a race without that racer can hide the row whole.
eng::Text& positionLabel(eng::Scene& s, eng::GameObject& panel, const std::string& name,
                         const std::string& caption, int row, int startNumber) {
    const float y = 26.0f + kPositionRowHeight * static_cast<float>(row);
    eng::GameObject& line = group(s, name + "Row", panel);
    label(s, name + "Caption", line, caption, {{0.0f, 0.0f}, {70.0f, y}, {120.0f, 30.0f}}, 22.0f,
          row == 0 ? colors::accent : colors::text);
    eng::GameObject& number = label(s, name, line, std::to_string(startNumber),
                                    {{0.0f, 0.0f}, {160.0f, y}, {50.0f, 30.0f}}, 24.0f,
                                    row == 0 ? colors::accent : colors::text);
    return *number.get<eng::Text>();
}

// What every player quad's contact handler shows and plays: the outcome panels, the
// pickup labels (each hides itself 2 s after it is shown, and hides the other two),
// the health label and the coin sound; shared by the five quads.
struct PlayerHud {
    eng::GameObject* win = nullptr;
    eng::GameObject* fail = nullptr;
    eng::GameObject* coins = nullptr;
    eng::GameObject* blueNos = nullptr;
    eng::GameObject* goldNos = nullptr;
    eng::Text* health = nullptr;
    eng::AudioSource* coinSound = nullptr;
};

eng::GameObject& outcomePanel(eng::Scene& s, eng::GameObject& hud, const std::string& name) {
    eng::GameObject& o = label(s, name, hud, "", {{0.5f, 0.4f}, {0, 0}, {800.0f, 200.0f}}, 76.0f);
    o.require<eng::Text>().bold = true;
    o.setActive(false);
    return o;
}

PlayerHud buildPlayerHud(eng::Scene& s, eng::GameObject& world, eng::GameObject& hud) {
    PlayerHud h;
    h.win = &outcomePanel(s, hud, "WinTxt");
    h.fail = &outcomePanel(s, hud, "FailTxt");

    // The banners share one spot under the wrong-way warning: one shows at a time.
    eng::GameObject& pickups = group(s, "PickupLabels", hud);
    auto pickupLabel = [&](const std::string& name, const std::string& text,
                           const glm::vec4& color) {
        eng::GameObject& o = label(s, name, pickups, text,
                                   {{0.5f, 0.0f}, {0.0f, 245.0f}, {420.0f, 50.0f}}, 38.0f, color);
        o.require<eng::Text>().bold = true;
        o.setActive(false);
        return &o;
    };
    h.coins = pickupLabel("Coinstxt", "+10 COINS", colors::accent);
    h.blueNos = pickupLabel("bluenostxt", "+ NITRO", colors::nitro);
    h.goldNos = pickupLabel("goldennostxt", "+ GOLD NITRO", colors::button);
    const auto hider = [](eng::GameObject& banner, eng::GameObject& second,
                          eng::GameObject& third) {
        auto& hides = banner.add<game::CLoseObtsNew>();
        hides.Second = second;
        hides.third = third;
    };
    hider(*h.coins, *h.blueNos, *h.goldNos);
    hider(*h.blueNos, *h.coins, *h.goldNos);
    hider(*h.goldNos, *h.coins, *h.blueNos);

    eng::GameObject& healthBox =
        panel(s, "HealthPanel", hud, {{0.0f, 0.0f}, {265.0f, 44.0f}, {160.0f, 64.0f}});
    label(s, "HealthCaption", healthBox, "HEALTH", {{0.5f, 0.5f}, {-30.0f, 0.0f}, {100.0f, 40.0f}},
          22.0f, colors::accent);
    eng::GameObject& health = label(s, "Healthtxt", healthBox, "100",
                                    {{0.5f, 0.5f}, {50.0f, 0.0f}, {70.0f, 50.0f}}, 36.0f);
    health.add<eng::Animator>().setBool("health", false);
    h.health = health.get<eng::Text>();

    eng::GameObject& coinAudio = s.create("CoinAud", &world);
    h.coinSound = &coinAudio.add<eng::AudioSource>();
    h.coinSound->clip = "coin";
    h.coinSound->clipLength = 0.4f;
    return h;
}

}  // namespace

std::size_t racingQuad(int32_t saved) {
    return saved >= 0 && static_cast<std::size_t>(saved) < drive::kQuadSpecs.size()
               ? static_cast<std::size_t>(saved)
               : 0;
}

RaceVehicles buildRaceVehicles(eng::Scene& s, eng::GameObject& world, eng::GameObject& hud,
                               game::Pause& pause) {
    RaceVehicles racers;

    // Opponents: each on a different quad, all waiting for the release.
    std::array<eng::Ref<eng::GameObject>*, 4> slots = {&pause.OppQuad1, &pause.OppQuad2,
                                                       &pause.OppQuad3, &pause.OppQuad4};
    std::array<game::Dravik_AI*, 4> trackers{};
    for (int k = 0; k < 4; ++k) {
        const std::string n = std::to_string(k + 1);
        Racer opp =
            makeRacer(s, world, "OppQuad" + n, "AI" + n,
                      drive::kQuadSpecs[static_cast<std::size_t>(k + 1)], rivalQuadModel(k));
        opp.car.canControl = false;  // released by the race controller
        opp.ai.skill = 0.86f + 0.04f * static_cast<float>(k);
        opp.quad.add<game::AI_Manager>();
        trackers[static_cast<std::size_t>(k)] = &opp.tracker;
        racers.opponents[static_cast<std::size_t>(k)] = &opp.quad;
        *slots[static_cast<std::size_t>(k)] = opp.quad;
    }

    // Live positions: the player starts first, the opponents second to fifth.
    eng::GameObject& positions =
        panel(s, "PositionsPanel", hud, {{0.0f, 0.0f}, {130.0f, 190.0f}, {220.0f, 190.0f}});
    racers.positionsPanel = &positions;
    eng::Text& playerLabel = positionLabel(s, positions, "playerposition", "YOU", 0, 1);
    std::array<eng::Text*, 4> enemyLabels{};
    for (int k = 0; k < 4; ++k) {
        const auto slot = static_cast<std::size_t>(k);
        enemyLabels[slot] = &positionLabel(s, positions, "emenyposition" + std::to_string(k + 1),
                                           "AI " + std::to_string(k + 1), k + 1, k + 2);
        racers.positionRows[slot] = enemyLabels[slot]->gameObject().parent();
    }

    // Cameras: the chase camera follows whichever player quad is on; the map camera
    // films the track from high above the chosen quad.
    eng::GameObject& chase = s.create("ChaseCamera", &world);
    auto& chaseCamera = chase.add<drive::ChaseCamera>();
    eng::GameObject& mainCamera = s.create("MainCamera", &chase);
    mainCamera.add<eng::Camera>().fieldOfView = 62.0f;
    // When the player's quad has decided the race (it switches the chase camera off),
    // the same rig turns round the quad until the Ending.
    auto& finish = chase.add<drive::FinishCamera>();
    finish.chase = &chaseCamera;
    finish.decided = [&s] {
        const game::Player* player = s.findObjectOfType<game::Player>();
        return player && player->Ads;
    };

    const PlayerHud playerHud = buildPlayerHud(s, world, hud);

    // The player's five quads, in garage order. All five drive, but the grid switches
    // on only the saved choice (SpawnTruck, on the scene's wake, straight after this
    // build), so only that one gets its model.
    const std::size_t chosen = racingQuad(s.engine().store().getInt("player"));
    for (std::size_t q = 0; q < drive::kQuadSpecs.size(); ++q) {
        Racer racer = makeRacer(s, world, "PlayerQuad" + std::to_string(q + 1), "Player",
                                drive::kQuadSpecs[q], static_cast<int>(q), q == chosen);
        eng::GameObject& quad = racer.quad;
        racer.ai.reactsToPickups = false;  // the player's own pickups are the Player's
        racer.ai.setEnabled(false);        // the autopilot switches it on
        quad.add<drive::PlayerDriver>();
        auto& contacts = quad.add<game::Player>();
        contacts.playerCamera = chaseCamera;
        contacts.WinTxt = playerHud.win;
        contacts.FailTxt = playerHud.fail;
        contacts.pauseAds = pause;
        contacts.CoinAud = playerHud.coinSound;
        contacts.Coinstxt = playerHud.coins;
        contacts.bluenostxt = playerHud.blueNos;
        contacts.goldennostxt = playerHud.goldNos;
        contacts.Healthtxt = playerHud.health;
        quad.add<game::VehicleManager>();
        auto& standings = quad.add<game::Player_Position>();
        standings.player1 = racer.tracker;
        standings.car1 = *trackers[0];
        standings.car2 = *trackers[1];
        standings.car3 = *trackers[2];
        standings.car4 = *trackers[3];
        standings.playerposition = playerLabel;
        standings.emenyposition1 = *enemyLabels[0];
        standings.emenyposition2 = *enemyLabels[1];
        standings.emenyposition3 = *enemyLabels[2];
        standings.emenyposition4 = *enemyLabels[3];
        standings.playerpositionnumber = 1;
        standings.enemypositionnumber1 = 2;
        standings.enemypositionnumber2 = 3;
        standings.enemypositionnumber3 = 4;
        standings.enemypositionnumber4 = 5;
        racers.playerQuads[q] = &quad;
    }

    eng::GameObject& mapCamera = s.create("MapCamera", &world);
    auto& map = mapCamera.add<game::SmoothMap>();
    map.distance = 2.0f;
    map.height = 90.0f;
    map.rotationDamping = 3.0f;
    map.heightDamping = 3.0f;
    for (eng::GameObject* quad : racers.playerQuads) map.Truck.push_back(quad);
    auto& mapView = mapCamera.add<eng::Camera>();
    mapView.renderTarget = "map";
    mapView.fieldOfView = 50.0f;
    mapView.depth = -1;

    // The map on the HUD, top right under the buttons: a round window on what the map
    // camera films, in a dark rim.
    eng::GameObject& mapFrame =
        panel(s, "MapFrame", hud, {{1.0f, 0.0f}, {-134.0f, 218.0f}, {226.0f, 226.0f}});
    auto& frame = mapFrame.require<eng::Image>();
    frame.cornerRadius = 113.0f;
    frame.raycastTarget = false;
    eng::GameObject& mapImage = panel(
        s, "MapImage", mapFrame, {{0.5f, 0.5f}, {0.0f, 0.0f}, {212.0f, 212.0f}}, glm::vec4(1.0f));
    auto& image = mapImage.require<eng::Image>();
    image.cornerRadius = 106.0f;
    image.renderTexture = "map";
    image.raycastTarget = false;

    s.create("SkidMarks", &world).add<drive::SkidMarks>();
    return racers;
}

void placeGrid(eng::Scene& s, eng::GameObject& direction, const RaceVehicles& racers) {
    const std::string base = direction.name() + "/";
    if (eng::GameObject* start = s.find(base + "PlayerStart")) {
        auto& spawn = start->add<game::SpawnTruck>();
        for (eng::GameObject* quad : racers.playerQuads) spawn.Truck.push_back(quad);
    }
    for (int k = 0; k < 4; ++k) {
        eng::GameObject* spot = s.find(base + "AIStart" + std::to_string(k + 1));
        if (!spot) continue;
        auto& spawn = spot->add<game::SpawnAI>();
        spawn.Vehicle = *racers.opponents[static_cast<std::size_t>(k)];
        spawn.CurrentWayPointNumber = 0;
    }
}

}  // namespace content
