// The chase camera: finds the active quad tagged "Player", settles behind and above
// it, follows it with damping, eases its camera's field of view back every frame by
// game time, and does nothing while switched off.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "drive/chase_camera.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {

using drive::ChaseCamera;

// Builds a small scene with two quads tagged "Player", one of them switched off, an opponent and a
// camera object under the chase component, then steps the engine and compares the camera with a
// pose computed here. Building the rig loads the scene, which fills the raw pointers, but the
// camera takes its target and place in the frames that follow, so a test steps one frame before it
// measures. The tests then move quads, widen the view or switch parts off, and step again.
struct Rig {
    eng::Log log;
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    eng::Engine engine{log, *store};
    ChaseCamera* chase = nullptr;
    eng::Camera* camera = nullptr;
    eng::GameObject* parked = nullptr;  // tagged "Player", switched off
    eng::GameObject* player = nullptr;  // tagged "Player"
    Rig() {
        engine.registerScene("Race", [this](eng::Scene& s) {
            parked = &s.create("PlayerQuad1");
            parked->tag = "Player";
            parked->localPosition = {-50.0f, 0.0f, 0.0f};
            parked->setActive(false);
            player = &s.create("PlayerQuad2");
            player->tag = "Player";
            player->localPosition = {10.0f, 0.0f, 20.0f};
            player->setEulerAngles({0.0f, 90.0f, 0.0f});  // facing +x
            // Active but tagged differently, so a search that ignored the tag could pick the wrong
            // object.
            s.create("Opponent").tag = "AI1";
            eng::GameObject& rig = s.create("ChaseCamera");
            chase = &rig.add<ChaseCamera>();
            camera = &s.create("MainCamera", &rig).add<eng::Camera>();
        });
        engine.loadSceneNow("Race");
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.frame(1.0f / 60.0f);
    }
    // The resting place the camera should reach, worked out from the target's present pose. Height
    // is dropped from the heading before normalising, so a pitched quad still gives a full
    // `distance` on the level; a target facing straight up or down would leave nothing to
    // normalise.
    glm::vec3 behind(const eng::GameObject& target) const {
        glm::vec3 f = target.forward();
        f.y = 0.0f;
        return target.position() - glm::normalize(f) * chase->distance +
               glm::vec3(0.0f, chase->height, 0.0f);
    }
};

TEST(ChaseCamera, SettlesBehindTheActivePlayerAndLooksAtIt) {
    Rig rig;
    rig.frames(1);
    EXPECT_EQ(rig.chase->target, rig.player) << "the switched-off quad is passed over";
    EXPECT_EQ(rig.chase->camera(), rig.camera);
    const eng::GameObject& cam = rig.chase->gameObject();
    // A millimetre after one frame means the first join is a jump to the spot, without damping.
    EXPECT_LT(glm::distance(cam.position(), rig.behind(*rig.player)), 1e-3f);
    const glm::vec3 look = rig.player->position() + glm::vec3(0.0f, rig.chase->lookHeight, 0.0f);
    EXPECT_GT(glm::dot(cam.forward(), glm::normalize(look - cam.position())), 0.9999f);
}

TEST(ChaseCamera, FollowsWithDampingAndTakesTheNextPlayerQuad) {
    Rig rig;
    rig.frames(1);
    rig.player->localPosition += glm::vec3(20.0f, 0.0f, 0.0f);  // it drives on
    rig.player->setEulerAngles({0.0f, 0.0f, 0.0f});             // and turns to +z
    rig.frames(1);
    const eng::GameObject& cam = rig.chase->gameObject();
    const float gap = glm::distance(cam.position(), rig.behind(*rig.player));
    EXPECT_GT(gap, 2.0f) << "one frame closes only part of the way";
    // Three seconds of play, enough for the damped gap to shrink below 5 cm.
    rig.frames(180);
    EXPECT_LT(glm::distance(cam.position(), rig.behind(*rig.player)), 0.05f);

    // The quad the camera follows is switched off: the other player quad is taken.
    rig.player->setActive(false);
    // This quad stands at (-50, 0, 0) and the other at (30, 0, 20), over 80 m away, so a damped
    // move could not arrive in one frame.
    rig.parked->setActive(true);
    rig.frames(1);
    EXPECT_EQ(rig.chase->target, rig.parked);
    EXPECT_LT(glm::distance(cam.position(), rig.behind(*rig.parked)), 1e-3f)
        << "a new quad is joined at once, not chased across the map";
}

TEST(ChaseCamera, FieldOfViewEasesBackByGameTime) {
    Rig rig;
    rig.frames(1);
    rig.camera->fieldOfView = 90.0f;  // a boost widened it
    rig.frames(1);
    // The share of the remaining gap closed in one frame: the view goes from 90 to 90 - 28 * k,
    // with 62 as its resting value.
    const float k = rig.chase->fovReturn / 60.0f;
    EXPECT_NEAR(rig.camera->fieldOfView, 90.0f + (62.0f - 90.0f) * k, 1e-3f);
    float last = rig.camera->fieldOfView;
    for (int i = 0; i < 120; ++i) {
        rig.frames(1);
        ASSERT_LT(rig.camera->fieldOfView, last);
        ASSERT_GE(rig.camera->fieldOfView, 62.0f);
        last = rig.camera->fieldOfView;
    }
    EXPECT_NEAR(rig.camera->fieldOfView, 62.0f, 0.05f);

    // Paused, game time nearly stops and so does the easing.
    rig.camera->fieldOfView = 90.0f;
    // Sixty frames now add 60 * (1/60) * 0.001 = 0.001 s of game time, against about 0.017 s for
    // one normal frame.
    rig.engine.time().setTimeScale(0.001f);
    rig.frames(60);
    EXPECT_GT(rig.camera->fieldOfView, 89.5f)
        << "a paused second eases less than one frame of play";
}

TEST(ChaseCamera, SwitchedOffItNeitherFollowsNorEases) {
    Rig rig;
    rig.frames(1);
    const glm::vec3 at = rig.chase->gameObject().position();
    rig.chase->setEnabled(false);
    rig.camera->fieldOfView = 80.0f;
    rig.player->localPosition += glm::vec3(0.0f, 0.0f, 30.0f);
    rig.frames(30);
    EXPECT_EQ(rig.camera->fieldOfView, 80.0f);
    EXPECT_EQ(rig.chase->gameObject().position(), at);
    rig.chase->setEnabled(true);
    rig.frames(1);
    EXPECT_LT(rig.camera->fieldOfView, 80.0f);
}

}  // namespace
