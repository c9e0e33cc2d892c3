// Placing the racers on the start: the quad chosen in the garage (saved "player", quad
// 0 when the saved value is not a quad), each opponent at its spawner before its own
// components first run, and the map camera following the chosen quad.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>

#include "drive/ai_car_controller.h"
#include "drive/car_controller.h"
#include "engine/math.h"
#include "engine/store.h"
#include "game/opponents/spawn_ai.h"
#include "game/vehicle/smooth_map.h"
#include "game/vehicle/spawn_truck.h"
#include "support/case_name.h"
#include "support/game_fixture.h"

namespace {

using testing_support::CaseName;

using testing_support::GameFixture;

// Compares component by component within an absolute tolerance, so a failure names the axis that
// is off.
void expectNear(const glm::vec3& a, const glm::vec3& b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Heading difference the short way round, degrees.
float headingGap(float a, float b) {
    // Adding 540 (360 + 180) keeps the fmod argument positive for headings within 0 to 360, and
    // the final -180 centres the result on zero. For 350 and 10: 340 + 540 = 880, the remainder by
    // 360 is 160, minus 180 gives -20, so the gap is 20 and not 340.
    float d = std::fmod(a - b + 540.0f, 360.0f) - 180.0f;
    return std::fabs(d);
}

const glm::vec3 kStart{12.0f, 1.5f, -40.0f};
const glm::vec3 kStartEuler{0.0f, 135.0f, 0.0f};

// Five inactive player quads in the garage's order.
class PlacementTest : public GameFixture {
  protected:
    // Index i holds the object named "Quad" plus i + 1, so a saved value of 4 means Quad5. The
    // quads start switched off so that a later count of active ones shows what the code under test
    // switched on.
    void makeQuads(eng::Scene& s) {
        for (int i = 0; i < 5; ++i) {
            quads[i] = &s.create("Quad" + std::to_string(i + 1));
            quads[i]->tag = "Player";
            quads[i]->setActive(false);
        }
    }
    // The list keeps the index order of `quads`, which lets a test look up the expected quad with
    // the same number it saved.
    void fillTrucks(eng::RefList<eng::GameObject>& list) {
        for (eng::GameObject* q : quads) list.push_back(q);
    }
    int activeQuads() const {
        int n = 0;
        for (eng::GameObject* q : quads) n += q->activeSelf() ? 1 : 0;
        return n;
    }
    // Null until the scene's builder has run, so tests may use these pointers only after the scene
    // is loaded.
    std::array<eng::GameObject*, 5> quads{};
};

// A case with `error` set must also carry a `saved` value, because the error branch of the test
// dereferences it.
struct ChoiceCase {
    const char* name;
    std::optional<int> saved;  // saved "player"; none on a fresh installation
    int quad;                  // the quad switched on
    bool error;                // the bad value is reported
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class SpawnTruckChoice : public PlacementTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SpawnTruckChoice, SwitchesOnOneQuadAtTheStart) {
    const ChoiceCase& c = GetParam();
    // Written before the load, since the choice is made while the scene starts. With no saved
    // value the key is left absent, which is different from storing 0.
    if (c.saved) store->setInt("player", *c.saved);
    engine->registerScene("Fixture", [this](eng::Scene& s) {
        makeQuads(s);
        eng::GameObject& start = s.create("PlayerStart");
        start.setPosition(kStart);
        start.setEulerAngles(kStartEuler);
        fillTrucks(start.add<game::SpawnTruck>().Truck);
    });
    load("Fixture");

    EXPECT_EQ(activeQuads(), 1);
    eng::GameObject& chosen = *quads[static_cast<std::size_t>(c.quad)];
    EXPECT_TRUE(chosen.activeInHierarchy());
    // Exact equality is meant here: the quad takes over the start's pose unchanged, so no rounding
    // tolerance is needed.
    EXPECT_EQ(chosen.position(), kStart);
    EXPECT_EQ(chosen.rotation(), eng::mathx::fromEuler(kStartEuler));
    if (c.error) {
        // The space after the number closes it, so a message about 50 could not pass for the case
        // that saved 5.
        EXPECT_TRUE(logged->contains("saved \"player\" " + std::to_string(*c.saved) + " "));
        EXPECT_EQ(store->getInt("player"), *c.saved);  // left for the garage to sort out
    } else {
        EXPECT_FALSE(logged->contains("saved \"player\""));
    }
}

// Five quads make 0 to 4 the valid range: 4 is the last good value and 5 the first bad one. The
// bad values fall back to quad 0 instead of being clamped, so 5 does not give quad 4.
INSTANTIATE_TEST_SUITE_P(Saved, SpawnTruckChoice,
                         ::testing::Values(ChoiceCase{"FreshInstallation", std::nullopt, 0, false},
                                           ChoiceCase{"LastQuad", 4, 4, false},
                                           ChoiceCase{"Negative", -1, 0, true},
                                           ChoiceCase{"OnePastTheEnd", 5, 0, true},
                                           ChoiceCase{"Garbage", 99, 0, true}),
                         CaseName());

// ---- map camera ----

class SmoothMapTest : public PlacementTest {
  protected:
    // A map camera 30 up, heading 20 degrees, following Truck (or `editorTarget`).
    void build(float rotationDamping, float heightDamping, int editorTarget = -1) {
        engine->registerScene("Fixture", [=, this](eng::Scene& s) {
            makeQuads(s);
            // No spawner takes part in these scenes, so the quads are switched on by hand.
            for (eng::GameObject* q : quads) q->setActive(true);
            eng::GameObject& cam = s.create("MapCamera");
            cam.setPosition({0.0f, 30.0f, -10.0f});
            cam.setEulerAngles({60.0f, 20.0f, 0.0f});
            map = &cam.add<game::SmoothMap>();
            map->rotationDamping = rotationDamping;
            map->heightDamping = heightDamping;
            fillTrucks(map->Truck);
            // With -1 the target stays unset, which leaves the choice to the map's own lookup in
            // Truck.
            if (editorTarget >= 0) map->target = quads[static_cast<std::size_t>(editorTarget)];
        });
        load("Fixture");
    }
    // Where the camera should be: `distance` behind the target along `heading`, at `y`.
    static glm::vec3 behind(const glm::vec3& target, float heading, float y) {
        // Heading 0 looks along +z and 90 along +x, so "behind" subtracts the sine from x and the
        // cosine from z. For a target at (5, 0, 5) and heading 20 the camera belongs near x 1.58,
        // z -4.40. build() sets no distance, so the 10 must match the one the map uses by itself.
        const float h = glm::radians(heading);
        return {target.x - 10.0f * std::sin(h), y, target.z - 10.0f * std::cos(h)};
    }
    // Takes the direction from the camera's actual position, so it checks the aim independently of
    // whether the camera stands in the right place.
    void expectLooksAt(const glm::vec3& target) {
        const glm::vec3 want = glm::normalize(target - map->gameObject().position());
        expectNear(map->gameObject().forward(), want);
    }
    game::SmoothMap* map = nullptr;
};

TEST_F(SmoothMapTest, WithoutDampingKeepsHeadingAndHeightButFollowsTheTarget) {
    build(0.0f, 0.0f);
    eng::GameObject& quad = *quads[0];
    // Both poses change the quad's heading and place, and the second its height too. The expected
    // heading 20 and height 30 stay those given in build(), while x and z must follow the quad in
    // full.
    for (const auto& [pos, heading] : {std::pair{glm::vec3(5.0f, 0.0f, 5.0f), 90.0f},
                                       std::pair{glm::vec3(80.0f, 12.0f, -60.0f), 250.0f}}) {
        quad.setPosition(pos);
        quad.setEulerAngles({0.0f, heading, 0.0f});
        frames(3);
        expectNear(map->gameObject().position(), behind(pos, 20.0f, 30.0f));
        EXPECT_LT(headingGap(map->gameObject().eulerAngles().y, 20.0f), 1e-2f);
        expectLooksAt(pos);
    }
}

TEST_F(SmoothMapTest, TurnsTheShortWayAndClimbsAtTheirRates) {
    build(2.0f, 3.0f);
    eng::GameObject& quad = *quads[0];
    quad.setPosition({0.0f, 10.0f, 0.0f});
    quad.setEulerAngles({0.0f, 340.0f, 0.0f});  // 40 degrees the short way from 20
    // A single frame of 0.1 s gives the factors 2.0 * 0.1 = 0.2 and 3.0 * 0.1 = 0.3; more frames
    // would move the camera further. Turning the long way, up by 320 degrees, would end at 20 + 64
    // = 84 instead of 12.
    frames(1, 0.1f);
    // Heading 20 -> 340 by a factor of 0.2: 12 degrees. Height 30 -> 15 by 0.3: 25.5.
    EXPECT_LT(headingGap(map->gameObject().eulerAngles().y, 12.0f), 1e-2f);
    expectNear(map->gameObject().position(), behind(quad.position(), 12.0f, 25.5f), 1e-3f);
    expectLooksAt(quad.position());
}

// `saved`, `editorTarget` and `followed` are all indexes into `quads`.
struct TargetCase {
    const char* name;
    int saved;
    int editorTarget;  // -1: none set in the scene
    int followed;
};
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.name;
}

class SmoothMapTarget : public SmoothMapTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(SmoothMapTarget, FollowsTheChosenQuadUnlessTheSceneSetsOne) {
    const TargetCase& c = GetParam();
    store->setInt("player", c.saved);
    build(0.0f, 0.0f, c.editorTarget);
    EXPECT_EQ(map->target.get(), quads[static_cast<std::size_t>(c.followed)]);
    // Checks both directions: the bad value must be reported, and the cases that saved 2 must not
    // log that message.
    EXPECT_EQ(logged->contains("saved \"player\" 99"), c.saved == 99);
}

// In the last case the saved quad (2) and the scene's target (4) differ, so the result shows which
// of the two was used.
INSTANTIATE_TEST_SUITE_P(Choice, SmoothMapTarget,
                         ::testing::Values(TargetCase{"SavedChoice", 2, -1, 2},
                                           TargetCase{"BadSavedChoice", 99, -1, 0},
                                           TargetCase{"EditorTargetWins", 2, 4, 4}),
                         CaseName());

// ---- opponent spawner ----

// Records where its quad stood when the quad's components first ran.
class PoseAtStart : public eng::Component {
  public:
    // The defaults differ from the spawner's pose in the test, so a Start that never ran would
    // fail the checks too.
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    void Start() override {
        position = gameObject().position();
        rotation = gameObject().rotation();
    }
};

// Switches the track direction and then the opponent on while waking, as the race
// controller's set-up does.
class SwitchOn : public eng::Component {
  public:
    eng::GameObject* direction = nullptr;
    eng::GameObject* opponent = nullptr;
    void Awake() override {
        // The direction goes first because the spawner is its child: it has to become active
        // before the opponent does. Both pointers must be set before this runs, as neither is
        // checked for null.
        direction->setActive(true);
        opponent->setActive(true);
    }
};

// The parameter tells whether the spawner sits under a track direction that is off at load (true)
// or stands alone and active from the beginning (false).
class SpawnAITest : public GameFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(SpawnAITest, PlacesTheOpponentBeforeItFirstRunsAndSetsItsFirstWaypoint) {
    const bool underDirection = GetParam();
    const glm::vec3 spot{-25.0f, 3.0f, 140.0f};
    const glm::vec3 facing{0.0f, 200.0f, 0.0f};
    PoseAtStart* pose = nullptr;
    drive::AICarController* driver = nullptr;
    engine->registerScene("Fixture", [&](eng::Scene& s) {
        eng::GameObject& quad = s.create("OppQuad1");
        quad.tag = "AI1";
        quad.add<drive::CarController>().canControl = false;  // not released
        driver = &quad.add<drive::AICarController>();
        pose = &quad.add<PoseAtStart>();
        eng::GameObject* direction = underDirection ? &s.create("ModernTrackForwardMode") : nullptr;
        eng::GameObject& spawner = s.create("AISpawn1", direction);
        spawner.setPosition(spot);
        spawner.setEulerAngles(facing);
        auto& spawn = spawner.add<game::SpawnAI>();
        spawn.Vehicle = quad;
        spawn.CurrentWayPointNumber = 7;
        if (direction) {
            // Both are off before the scene starts, so nothing on the spawner or the quad can run
            // until SwitchOn wakes. Its pointers are filled in after add(), which works because
            // waking comes after this builder.
            direction->setActive(false);
            quad.setActive(false);
            auto& controller = s.create("RaceController").add<SwitchOn>();
            controller.direction = direction;
            controller.opponent = &quad;
        }
    });
    load("Fixture");

    expectNear(pose->position, spot);
    const glm::quat want = eng::mathx::fromEuler(facing);
    // A quaternion and its negative are the same rotation, hence the absolute value. The limit
    // allows a difference of about half a degree.
    EXPECT_GT(std::fabs(glm::dot(pose->rotation, want)), 1.0f - 1e-5f);
    EXPECT_EQ(driver->currentWaypoint, 7);
    frames(10);
    EXPECT_EQ(driver->currentWaypoint, 7);  // held until the release
}

INSTANTIATE_TEST_SUITE_P(Spawner, SpawnAITest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "SwitchedOnWithTheTrackDirection"
                                                        : "ActiveAtLoad");
                         });

}  // namespace
