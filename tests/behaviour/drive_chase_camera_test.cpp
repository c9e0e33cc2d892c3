// The chase camera: finds the active quad tagged "Player", settles behind and above
// it, follows it with damping, eases its camera's field of view back every frame by
// game time, and does nothing while switched off. The camera key cycles its three
// views and the desktop settings keep the last one; spins and reversing never bring
// it near the quad or leave it in front of the nose; a boost's wider view keeps the
// quad's size on screen. The finish camera turns half round the quad once the race is
// decided and the chase camera is off.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "drive/chase_camera.h"
#include "drive/finish_camera.h"
#include "engine/bindings.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/math.h"
#include "engine/store.h"
#include "engine/time.h"

namespace {

using drive::ChaseCamera;
using eng::CameraView;

constexpr float kDt = 1.0f / 60.0f;
constexpr float kPi = 3.14159265f;

// What a boost does to the view: pulls the field of view towards 100 degrees.
class Widen : public eng::Component {
  public:
    eng::Camera* camera = nullptr;
    bool on = false;
    void Update() override {
        if (on) camera->fieldOfView = eng::mathx::lerp(camera->fieldOfView, 100.0f, kDt * 10.0f);
    }
};

struct Rig {
    eng::Log log;
    std::shared_ptr<eng::MemoryLogSink> sink = std::make_shared<eng::MemoryLogSink>();
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    eng::Engine engine{log, *store};
    ChaseCamera* chase = nullptr;
    drive::FinishCamera* finish = nullptr;
    Widen* widen = nullptr;
    bool decided = false;
    eng::Camera* camera = nullptr;
    eng::GameObject* parked = nullptr;  // tagged "Player", switched off
    eng::GameObject* player = nullptr;  // tagged "Player"
    explicit Rig(eng::Desktop* desk = nullptr) {
        log.addSink(sink);
        engine.setDesktop(desk);
        engine.registerScene("Race", [this](eng::Scene& s) {
            parked = &s.create("PlayerQuad1");
            parked->tag = "Player";
            parked->setLocalPosition({-50.0f, 0.0f, 0.0f});
            parked->setActive(false);
            player = &s.create("PlayerQuad2");
            player->tag = "Player";
            player->setLocalPosition({10.0f, 0.0f, 20.0f});
            player->setEulerAngles({0.0f, 90.0f, 0.0f});  // facing +x
            s.create("Opponent").tag = "AI1";
            eng::GameObject& rig = s.create("ChaseCamera");
            chase = &rig.add<ChaseCamera>();
            camera = &s.create("MainCamera", &rig).add<eng::Camera>();
            camera->fieldOfView = 62.0f;
            finish = &rig.add<drive::FinishCamera>();
            finish->decided = [this] { return decided; };
            widen = &rig.add<Widen>();
            widen->camera = camera;
        });
        engine.loadSceneNow("Race");
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.frame(kDt);
    }
    void press(eng::Key k) {
        engine.input().queueKey(k, true);
        frames(1);
        engine.input().queueKey(k, false);
        frames(1);
    }
    glm::vec3 cam() const { return chase->gameObject().position(); }
    // How far the camera is from the quad across the ground.
    float across() const {
        const glm::vec3 d = cam() - player->position();
        return std::sqrt(d.x * d.x + d.z * d.z);
    }
    // Positive in front of the quad's nose, negative behind it.
    float ahead() const { return glm::dot(cam() - player->position(), player->forward()); }
    // One frame of the quad driving with `velocity` while facing `heading`.
    void drive(const glm::vec3& velocity, float heading) {
        player->setLocalPosition(player->localPosition() + velocity * kDt);
        player->setEulerAngles({0.0f, heading, 0.0f});
        frames(1);
    }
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
    rig.player->setLocalPosition(rig.player->localPosition() +
                                 glm::vec3(20.0f, 0.0f, 0.0f));  // it drives on
    rig.player->setEulerAngles({0.0f, 0.0f, 0.0f});              // and turns to +z
    rig.frames(1);
    const eng::GameObject& cam = rig.chase->gameObject();
    const float gap = glm::distance(cam.position(), rig.behind(*rig.player));
    EXPECT_GT(gap, 2.0f) << "one frame closes only part of the way";
    rig.frames(180);
    EXPECT_LT(glm::distance(cam.position(), rig.behind(*rig.player)), 0.05f);

    // The quad the camera follows is switched off: the other player quad is taken.
    rig.player->setActive(false);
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
    rig.player->setLocalPosition(rig.player->localPosition() + glm::vec3(0.0f, 0.0f, 30.0f));
    rig.frames(30);
    EXPECT_EQ(rig.camera->fieldOfView, 80.0f);
    EXPECT_EQ(rig.chase->gameObject().position(), at);
    rig.chase->setEnabled(true);
    rig.frames(1);
    EXPECT_LT(rig.camera->fieldOfView, 80.0f);
}

TEST(ChaseCamera, CameraKeyCyclesTheThreeViewsAndTheNextRaceStartsInTheLastOne) {
    eng::Desktop desk;
    int kept = 0;
    desk.onKeep = [&kept] { ++kept; };
    auto rig = std::make_unique<Rig>(&desk);
    rig->frames(1);
    ASSERT_EQ(rig->chase->view(), CameraView::Chase);
    const float far = glm::distance(rig->cam(), rig->player->position());
    const float farHeight = rig->cam().y;

    rig->press(eng::Key::C);
    EXPECT_EQ(rig->chase->view(), CameraView::NearChase);
    EXPECT_LT(glm::distance(rig->cam(), rig->player->position()), far - 1.5f);
    EXPECT_LT(rig->cam().y, farHeight - 0.5f) << "nearer and lower";
    EXPECT_LT(rig->ahead(), 0.0f);
    EXPECT_TRUE(rig->sink->contains("Camera view: near"));

    rig->press(eng::Key::C);
    EXPECT_EQ(rig->chase->view(), CameraView::Bumper);
    EXPECT_GT(rig->ahead(), 0.5f) << "on the nose";
    EXPECT_LT(rig->across(), 1.5f);
    EXPECT_GT(glm::dot(rig->chase->gameObject().forward(), rig->player->forward()), 0.99f)
        << "looking the way the quad points";

    rig->press(eng::Key::C);
    EXPECT_EQ(rig->chase->view(), CameraView::Chase) << "round to the first again";
    EXPECT_LT(glm::distance(rig->cam(), rig->behind(*rig->player)), 1e-3f);
    EXPECT_EQ(desk.cameraView, CameraView::Chase);
    EXPECT_EQ(kept, 3) << "each change is kept";

    // Paused, the key belongs to the pause panel.
    rig->engine.time().setTimeScale(0.001f);
    rig->press(eng::Key::C);
    EXPECT_EQ(rig->chase->view(), CameraView::Chase);
    rig->engine.time().setTimeScale(1.0f);

    rig->press(eng::Key::C);
    EXPECT_EQ(desk.cameraView, CameraView::NearChase);
    rig = std::make_unique<Rig>(&desk);  // the next race
    rig->frames(1);
    EXPECT_EQ(rig->chase->view(), CameraView::NearChase);
    EXPECT_LT(glm::distance(rig->cam(), rig->player->position()), far - 1.5f);
}

// A quad that spins or goes backwards: the view never comes nearer than its minimum
// distance and, once the quad settles, is behind the nose again.
TEST(ChaseCamera, SpinsAndReversingNeverSwingTheViewIntoTheQuad) {
    struct Case {
        const char* name;
        // Velocity and heading for frame i (the quad starts facing +x at 90 degrees).
        std::function<std::pair<glm::vec3, float>(float)> motion;
        bool alwaysBehind;  // the camera never gets in front of the nose
    };
    const glm::vec3 east(1.0f, 0.0f, 0.0f);
    const Case cases[] = {
        {"handbrake spin, sliding on, then standing",
         [east](float i) -> std::pair<glm::vec3, float> {
             if (i < 60) return {east * 15.0f, 90.0f};
             if (i < 90) return {east * (15.0f - 0.3f * (i - 60)), 90.0f + 6.0f * (i - 60)};
             if (i < 150) return {east * (6.0f - 0.1f * (i - 90)), 270.0f};
             return {glm::vec3(0.0f), 270.0f};
         },
         false},
        {"handbrake spin, then driving off the new way",
         [east](float i) -> std::pair<glm::vec3, float> {
             if (i < 60) return {east * 15.0f, 90.0f};
             if (i < 90) return {east * (15.0f - 0.5f * (i - 60)), 90.0f + 6.0f * (i - 60)};
             return {east * -12.0f, 270.0f};
         },
         false},
        {"driving backwards",
         [east](float i) -> std::pair<glm::vec3, float> {
             if (i < 60) return {east * 10.0f, 90.0f};
             return {east * -7.0f, 90.0f};
         },
         true},
        {"spinning on the spot",
         [](float i) -> std::pair<glm::vec3, float> {
             if (i < 120) return {glm::vec3(0.0f), 90.0f + 9.0f * i};
             return {glm::vec3(0.0f), 90.0f + 9.0f * 120};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.frames(1);
        for (int i = 0; i < 420; ++i) {
            const auto [velocity, heading] = c.motion(static_cast<float>(i));
            rig.drive(velocity, heading);
            ASSERT_GE(rig.across(), rig.chase->minDistance - 1e-3f) << "frame " << i;
            if (c.alwaysBehind) {
                ASSERT_LT(rig.ahead(), 0.0f) << "frame " << i;
            }
            // The quad stays in the middle of the picture.
            const glm::vec3 look =
                rig.player->position() + glm::vec3(0.0f, rig.chase->lookHeight, 0.0f);
            ASSERT_GT(glm::dot(rig.chase->gameObject().forward(), glm::normalize(look - rig.cam())),
                      0.999f)
                << "frame " << i;
        }
        EXPECT_LT(glm::distance(rig.cam(), rig.behind(*rig.player)), 0.3f)
            << "settled behind the nose";
    }
}

// The projected size of the quad, in the camera's own units: its distance along the
// view over the half width of the view there.
float shownSize(const Rig& rig, float lookHeight) {
    const eng::GameObject& cam = rig.chase->gameObject();
    const glm::vec3 quad = rig.player->position() + glm::vec3(0.0f, lookHeight, 0.0f);
    const float depth = glm::dot(quad - cam.position(), cam.forward());
    return 1.0f / (depth * std::tan(rig.camera->fieldOfView * 0.5f * kPi / 180.0f));
}

TEST(ChaseCamera, ABoostWidensTheViewButTheQuadKeepsItsSizeOnScreen) {
    for (CameraView view : {CameraView::Chase, CameraView::NearChase}) {
        SCOPED_TRACE(std::string(eng::cameraViewId(view)));
        Rig rig;
        rig.chase->setView(view);
        const float look =
            view == CameraView::Chase ? rig.chase->lookHeight : rig.chase->nearLookHeight;
        const glm::vec3 east(1.0f, 0.0f, 0.0f);
        for (int i = 0; i < 60; ++i) rig.drive(east * 20.0f, 90.0f);
        const float size = shownSize(rig, look);

        rig.widen->on = true;
        float widest = 0.0f;
        for (int i = 0; i < 180; ++i) {  // three seconds at the boost's top speed
            rig.drive(east * 50.0f, 90.0f);
            widest = std::max(widest, rig.camera->fieldOfView);
            ASSERT_GT(shownSize(rig, look), size * 0.85f) << "frame " << i;
            ASSERT_LT(shownSize(rig, look), size * 1.15f) << "frame " << i;
            ASSERT_GE(rig.across(), rig.chase->minDistance - 1e-3f);
        }
        EXPECT_GT(widest, 85.0f) << "the boost did widen the view";
        rig.widen->on = false;
        for (int i = 0; i < 120; ++i) {
            rig.drive(east * 45.0f, 90.0f);
            ASSERT_GT(shownSize(rig, look), size * 0.85f) << "after, frame " << i;
            ASSERT_LT(shownSize(rig, look), size * 1.15f) << "after, frame " << i;
        }
        EXPECT_NEAR(rig.camera->fieldOfView, 62.0f, 0.5f);
    }
}

// The camera's bearing from the quad, degrees.
float bearing(const Rig& rig) {
    const glm::vec3 d = rig.cam() - rig.player->position();
    return std::atan2(d.x, d.z) * 180.0f / kPi;
}

TEST(FinishCamera, TurnsHalfRoundTheRollingQuadOnceTheRaceIsDecided) {
    Rig rig;
    const glm::vec3 east(1.0f, 0.0f, 0.0f);
    for (int i = 0; i < 60; ++i) rig.drive(east * 10.0f, 90.0f);

    // The chase camera off but nothing decided (the clock's outcome): nothing moves it.
    rig.chase->setEnabled(false);
    const glm::vec3 parkedAt = rig.cam();
    rig.frames(30);
    EXPECT_EQ(rig.cam(), parkedAt);
    EXPECT_FALSE(rig.finish->orbiting());

    rig.decided = true;
    const float from = bearing(rig);
    float turned = 0.0f;
    float last = from;
    const glm::vec3 startAt = rig.cam();
    for (int i = 0; i < 150; ++i) {  // rolling to a stop over two seconds, then standing
        rig.drive(east * std::max(10.0f - 0.08f * static_cast<float>(i), 0.0f), 90.0f);
        const float now = bearing(rig);
        float step = now - last;
        if (step > 180.0f) step -= 360.0f;
        if (step < -180.0f) step += 360.0f;
        turned += step;
        last = now;
        if (i == 0) {
            EXPECT_LT(glm::distance(rig.cam(), startAt), 1.0f) << "no jump at the start";
        }
        const glm::vec3 look = rig.player->position() + glm::vec3(0.0f, 0.8f, 0.0f);
        const float off =
            eng::mathx::angleBetween(rig.chase->gameObject().forward(), look - rig.cam());
        ASSERT_LT(off, 20.0f) << "frame " << i << ": the quad stays well inside the view";
        ASSERT_GT(rig.across(), 4.5f) << "frame " << i;
        ASSERT_LT(rig.across(), 8.0f) << "frame " << i;
    }
    EXPECT_TRUE(rig.finish->orbiting());
    EXPECT_NEAR(std::fabs(turned), 180.0f, 3.0f) << "half round";
    EXPECT_GT(rig.ahead(), 5.0f) << "ends in front of the quad, facing it";
    EXPECT_TRUE(rig.sink->contains("Finish camera: a half turn round PlayerQuad2"));
    const glm::vec3 held = rig.cam();
    rig.frames(30);
    EXPECT_LT(glm::distance(rig.cam(), held), 1e-4f) << "then it holds";

    // The chase camera back on takes the rig again.
    rig.chase->setEnabled(true);
    rig.frames(1);
    EXPECT_FALSE(rig.finish->orbiting());
    EXPECT_LT(rig.ahead(), 0.0f);
}

}  // namespace
