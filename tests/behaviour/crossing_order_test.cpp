// Checkpoints and the finish line on a small scene with real physics: racers are
// numbered in the order of their first entry, the player's number is shown (or "5" as
// soon as all four opponents are ahead), the finish writes times counted from its first
// frame and clears the last race's times when it starts.

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/physics.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "game/opponents/checkpoint_dravik.h"
#include "game/opponents/finish_line_dravik.h"
#include "support/case_name.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

using testing_support::CaseName;

constexpr float kStep = eng::GameTime::kFixedStep;
const std::vector<std::string> kRacers = {"Player", "AI1", "AI2", "AI3", "AI4"};

// Two trigger gates far apart (a checkpoint with its label, the finish line), and
// gravity-free racer bodies parked away from both; `cross` drives one through a gate.
class CrossingTest : public GameFixture {
  protected:
    void build(std::vector<std::string> tags = kRacers) {
        engine->registerScene("Gates", [=, this](eng::Scene& s) {
            eng::GameObject& labelObject = s.create("CarPosition");
            label = &labelObject.add<eng::Text>();
            label->text = "-";
            checkpoint = &gate(s, "Checkpoint", {0.0f, 0.0f, 0.0f}).add<game::Checkpoint_Dravik>();
            checkpoint->CarPosition = *label;
            eng::GameObject& finishObject = gate(s, "FinishLine", {100.0f, 0.0f, 0.0f});
            finishObject.tag = "Finish";
            finish = &finishObject.add<game::FinishLine_Dravik>();
            float lane = 0.0f;
            for (const std::string& tag : tags) {
                eng::GameObject& o = s.create("Body" + std::to_string(bodies.size()));
                o.tag = tag;
                o.layer = eng::layers::Vehicle;
                o.setLocalPosition(park(lane));
                o.add<eng::RigidBody>().useGravity = false;
                o.add<eng::SphereCollider>().radius = 0.5f;
                bodies[tag] = &o;
                lane += 3.0f;
            }
        });
        load("Gates");
    }
    static eng::GameObject& gate(eng::Scene& s, const std::string& name, glm::vec3 at) {
        eng::GameObject& g = s.create(name);
        g.layer = eng::layers::Trigger;
        g.setLocalPosition(at);
        auto& box = g.add<eng::BoxCollider>();
        box.size = {2.0f, 6.0f, 40.0f};
        box.isTrigger = true;
        return g;
    }
    static glm::vec3 park(float lane) { return {50.0f, 0.0f, lane - 6.0f}; }
    // Into the gate at `x` for a few physics steps, and out again.
    void cross(const std::string& tag, float x = 0.0f) {
        eng::GameObject& o = *bodies.at(tag);
        const glm::vec3 parked = o.position();
        o.setPosition({x, 0.0f, parked.z});
        frames(3, kStep);
        o.setPosition(parked);
        frames(3, kStep);
    }

    eng::Text* label = nullptr;
    game::Checkpoint_Dravik* checkpoint = nullptr;
    game::FinishLine_Dravik* finish = nullptr;
    std::map<std::string, eng::GameObject*> bodies;
};

struct OrderCase {
    const char* name;
    std::vector<std::string> arrivals;  // tags, in order of entry into the checkpoint
    std::vector<std::string> labels;    // the label after each arrival
    int playerPosition;                 // saved afterwards (0: never written)
};
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckpointOrder : public CrossingTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(CheckpointOrder, NumbersFirstEntriesAndShowsThePlayersPlace) {
    const OrderCase& c = GetParam();
    build();
    std::vector<std::string> shown;
    for (const std::string& tag : c.arrivals) {
        cross(tag);
        shown.push_back(label->text);
    }
    EXPECT_EQ(shown, c.labels);
    EXPECT_EQ(store->getInt("PlayerPosition"), c.playerPosition);
    // Every racer that arrived got its own arrival number.
    const std::map<std::string, std::string> keys = {{"Player", "PlayerPosition"},
                                                     {"AI1", "A1Position"},
                                                     {"AI2", "A2Position"},
                                                     {"AI3", "A3Position"},
                                                     {"AI4", "A4Position"}};
    for (std::size_t k = 0; k < c.arrivals.size(); ++k)
        EXPECT_EQ(store->getInt(keys.at(c.arrivals[k])), static_cast<int>(k + 1)) << c.arrivals[k];
    EXPECT_EQ(checkpoint->i, static_cast<int>(c.arrivals.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Crossings, CheckpointOrder,
    ::testing::Values(OrderCase{"PlayerThird", {"AI2", "AI4", "Player"}, {"-", "-", "3"}, 3},
                      OrderCase{"FourOpponentsAheadShowFiveAtOnce",
                                {"AI3", "AI1", "AI4", "AI2", "Player"},
                                {"-", "-", "-", "5", "5"},
                                5},
                      OrderCase{
                          "ThreeOpponentsNeverShowFive", {"AI1", "AI2", "AI3"}, {"-", "-", "-"}, 0},
                      OrderCase{"PlayerFirstKeepsOneWhenTheFourthArrives",
                                {"Player", "AI1", "AI2", "AI3", "AI4"},
                                {"1", "1", "1", "1", "1"},
                                1}),
    CaseName{});

TEST_F(CrossingTest, ReentryKeepsTheFirstNumberAndOtherTagsAreIgnored) {
    build({"Player", "AI1", "coin", "player", "", "Finish"});
    cross("Player");
    cross("AI1");
    cross("Player");  // back through the gate
    cross("AI1");
    for (const char* other : {"coin", "player", "", "Finish"}) cross(other);
    EXPECT_EQ(store->getInt("PlayerPosition"), 1);
    EXPECT_EQ(store->getInt("A1Position"), 2);
    EXPECT_EQ(checkpoint->i, 2);
    EXPECT_EQ(label->text, "1");
    EXPECT_FALSE(checkpoint->Car3 || checkpoint->Car4 || checkpoint->Car5);
}

TEST_F(CrossingTest, FinishClearsLastRaceTimesButKeepsItsPositions) {
    for (const char* key : {"playertime", "a1", "a2", "a3", "a4"}) store->setFloat(key, 83.9f);
    store->setInt("A3Position", 4);
    build();
    frames(1, kStep);
    for (const char* key : {"playertime", "a1", "a2", "a3", "a4"})
        EXPECT_EQ(store->getFloat(key), 0.0f) << key;
    // A racer that reaches neither gate keeps its position from before.
    EXPECT_EQ(store->getInt("A3Position"), 4);
}

TEST_F(CrossingTest, FinishTimesCountFromItsFirstFrameInGameTime) {
    build();
    frames(382, 0.25f);  // 95.5 s; physics steps in every frame
    EXPECT_FLOAT_EQ(finish->totalTime, 95.5f);
    cross("AI2", 100.0f);
    EXPECT_FLOAT_EQ(store->getFloat("a2"), 95.5f);
    EXPECT_EQ(store->getInt("A2Position"), 1);
    // The clock follows the game time scale.
    engine->time().setTimeScale(0.5f);
    const float before = finish->totalTime;
    frames(10, 0.1f);
    EXPECT_NEAR(finish->totalTime - before, 0.5f, 1e-4f);
    engine->time().setTimeScale(1.0f);
    cross("Player", 100.0f);
    cross("AI2", 100.0f);  // again: changes nothing
    EXPECT_EQ(store->getInt("PlayerPosition"), 2);
    EXPECT_FLOAT_EQ(store->getFloat("a2"), 95.5f);
    EXPECT_GT(store->getFloat("playertime"), 95.5f);
    EXPECT_EQ(finish->i, 2);
}

}  // namespace
