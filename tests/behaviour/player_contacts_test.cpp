// The player's quad on the real "Race" scene: the finish outcome by saved position and
// level, the win reward paid through its own Win, coins and nitro bottles, damage and
// the full crash, and one outcome per race between the quad and the race clock. On a
// small scene with real physics: one finish crossing is counted by the finish line
// before the quad reads the position.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "drive/chase_camera.h"
#include "engine/audio.h"
#include "engine/physics.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "game/opponents/finish_line_dravik.h"
#include "game/race/pause.h"
#include "game/vehicle/player.h"
#include "support/case_name.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

using testing_support::CaseName;

const glm::vec4 kGreen{0.0f, 1.0f, 0.0f, 1.0f};
const glm::vec4 kRed{1.0f, 0.0f, 0.0f, 1.0f};

class PlayerTest : public GameFixture {
  protected:
    game::Player& race(int level, int position = 0) {
        store->setInt("LevelNumber", level);
        store->setInt("PlayerPosition", position);
        store->setInt("gameplaystart", 1);
        load("Race");
        frames(1);
        pause = engine->scene()->findObjectOfType<game::Pause>();
        game::Player* p = engine->scene()->findObjectOfType<game::Player>();
        if (!p) throw std::runtime_error("no player quad on");
        return *p;
    }
    // A track object with `tag`, as a pickup or obstacle the quad touches.
    eng::GameObject& thing(const std::string& tag) {
        eng::GameObject& o = engine->scene()->create("Thing" + std::to_string(++things));
        o.tag = tag;
        return o;
    }
    eng::GameObject& finishLine() { return object("GreenTrackForwardMode/FinishLine"); }
    bool active(const std::string& path) { return object(path).activeInHierarchy(); }
    const eng::Text& text(const std::string& path) { return component<eng::Text>(path); }
    bool healthFlag() { return component<eng::Animator>("Healthtxt").getBool("health"); }
    bool cameraOn() { return component<drive::ChaseCamera>("ChaseCamera").enabled(); }

    game::Pause* pause = nullptr;
    int things = 0;
};

struct OutcomeCase {
    const char* name;
    int position;  // saved "PlayerPosition" at the finish
    int level;     // a Classic or One vs One level on the green forward track
    enum { Win, Lose, Nothing } outcome;
    const char* text;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class FinishOutcome : public PlayerTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(FinishOutcome, DecidedByPositionAndLevel) {
    const OutcomeCase& c = GetParam();
    game::Player& p = race(c.level, c.position);
    p.OnTriggerEnter(finishLine());
    EXPECT_TRUE(p.Ads);
    EXPECT_FALSE(cameraOn());
    EXPECT_EQ(active("WinTxt"), c.outcome == OutcomeCase::Win);
    EXPECT_EQ(active("FailTxt"), c.outcome == OutcomeCase::Lose);
    if (c.outcome == OutcomeCase::Win) {
        EXPECT_EQ(text("WinTxt").text, c.text);
        EXPECT_EQ(text("WinTxt").color, kGreen);
    } else if (c.outcome == OutcomeCase::Lose) {
        EXPECT_EQ(text("FailTxt").text, c.text);
        EXPECT_EQ(text("FailTxt").color, kRed);
    }
    // A second crossing decides nothing more.
    p.OnTriggerEnter(finishLine());
    run(1.9);
    EXPECT_EQ(engine->scene()->name(), "Race");
    run(0.2);
    EXPECT_EQ(engine->scene()->name(), c.outcome == OutcomeCase::Nothing ? "Race" : "Ending");
    if (c.outcome != OutcomeCase::Nothing) {
        EXPECT_EQ(game::Player::winlose, c.outcome == OutcomeCase::Win ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FinishOutcome,
    ::testing::Values(
        OutcomeCase{"First", 1, 4, OutcomeCase::Win, "Level Completed\nYou Win"},
        OutcomeCase{"SecondOnAFiveRacerLevel", 2, 4, OutcomeCase::Win, "Level Completed\nYou Win"},
        OutcomeCase{"SecondOfTwoOnLevel3", 2, 3, OutcomeCase::Lose, "2nd Position\nYou Lose"},
        OutcomeCase{"Third", 3, 4, OutcomeCase::Win, "Level Completed\nYou Win"},
        OutcomeCase{"Fourth", 4, 4, OutcomeCase::Lose, "4th Position\nYou Lose"},
        OutcomeCase{"Fifth", 5, 3, OutcomeCase::Lose, "5th Position\nYou Lose"},
        OutcomeCase{"NoPosition", 0, 4, OutcomeCase::Nothing, ""},
        OutcomeCase{"PositionSeven", 7, 4, OutcomeCase::Nothing, ""}),
    CaseName{});

TEST_F(PlayerTest, WinPaysTheRewardOnceAndLeavesAtOnce) {
    store->setInt("coins", 1000);
    game::Player& p = race(4, 2);
    EXPECT_EQ(game::Player::winlose, 0);
    p.OnTriggerEnter(finishLine());
    run(2.05);
    EXPECT_EQ(engine->scene()->name(), "Ending");
    EXPECT_EQ(game::Player::winlose, 1);
    EXPECT_EQ(store->getInt("LevelNumber"), 5);
    // 250 for second, plus the race controller's coin a second for about two seconds.
    EXPECT_GE(store->getInt("coins"), 1250);
    EXPECT_LE(store->getInt("coins"), 1253);
}

TEST_F(PlayerTest, CoinPaysAndShowsItsLabelAndPlaysOnlyWithSoundOn) {
    for (int sound : {0, 1}) {
        store->setInt("Sound", sound);
        store->setInt("coins", 0);
        game::Player& p = race(4);
        const int32_t before = store->getInt("coins");
        eng::GameObject& coin = thing("coin");
        p.OnTriggerEnter(coin);
        p.OnTriggerEnter(coin);  // a second collider of the quad: already taken
        EXPECT_EQ(store->getInt("coins"), before + 10) << "Sound " << sound;
        EXPECT_FALSE(coin.activeSelf());
        EXPECT_TRUE(active("Coinstxt"));
        EXPECT_EQ(component<eng::AudioSource>("CoinAud").isPlaying(), sound == 0)
            << "Sound " << sound;
    }
}

struct BottleCase {
    const char* name;
    const char* tag;
    float reserveBefore;
    float reserveAfter;
    int nosAfter;  // saved "nos", from 7
    const char* label;
};
void PrintTo(const BottleCase& c, std::ostream* os) {
    *os << c.name;
}

class Bottles : public PlayerTest, public ::testing::WithParamInterface<BottleCase> {};

TEST_P(Bottles, FillTheReserveUpToFullAndCountForTheBoard) {
    const BottleCase& c = GetParam();
    game::Player& p = race(4);
    EXPECT_EQ(store->getInt("nos"), 0);  // a race's count starts from zero
    store->setInt("nos", 7);
    pause->NosNumber = c.reserveBefore;
    eng::GameObject& bottle = thing(c.tag);
    p.OnTriggerEnter(bottle);
    p.OnTriggerEnter(bottle);
    EXPECT_FLOAT_EQ(pause->NosNumber, c.reserveAfter);
    EXPECT_FLOAT_EQ(component<eng::Image>("NosPercent1").fillAmount, c.reserveAfter / 100.0f);
    EXPECT_EQ(store->getInt("nos"), c.nosAfter);
    EXPECT_FALSE(bottle.activeSelf());
    EXPECT_TRUE(active(c.label));
}

INSTANTIATE_TEST_SUITE_P(
    Pickups, Bottles,
    ::testing::Values(BottleCase{"BlueAt70", "nos", 70, 100, 17, "bluenostxt"},
                      BottleCase{"BlueAt20", "nos", 20, 60, 17, "bluenostxt"},
                      BottleCase{"GoldAt30", "nosyellow", 30, 90, 22, "goldennostxt"},
                      BottleCase{"GoldAt50", "nosyellow", 50, 100, 22, "goldennostxt"}),
    CaseName{});

TEST_F(PlayerTest, TwentiethDamagingHitCrashesTheQuad) {
    game::Player& p = race(4);
    const char* tags[] = {"damage", "AI1", "AI2", "AI3", "AI4"};
    for (int hit = 1; hit <= 19; ++hit) {
        p.OnCollisionEnter(thing(tags[hit % 5]));
        run(0.1);
    }
    EXPECT_FLOAT_EQ(p.health, 5.0f);
    EXPECT_EQ(text("Healthtxt").text, "5");
    EXPECT_FALSE(p.Ads);
    EXPECT_FALSE(active("FailTxt"));
    EXPECT_TRUE(cameraOn());

    p.OnCollisionEnter(thing("damage"));
    EXPECT_EQ(text("Healthtxt").text, "0");
    EXPECT_TRUE(p.Ads);
    EXPECT_FALSE(cameraOn());
    EXPECT_TRUE(active("FailTxt"));
    EXPECT_EQ(text("FailTxt").text, "Fully Crashed\nYou Lose");
    EXPECT_EQ(text("FailTxt").color, kRed);
    p.OnCollisionEnter(thing("AI2"));
    EXPECT_EQ(text("Healthtxt").text, "-5");
    run(2.05);
    EXPECT_EQ(engine->scene()->name(), "Ending");
    EXPECT_EQ(game::Player::winlose, 0);
    EXPECT_EQ(store->getInt("LevelNumber"), 4);
}

TEST_F(PlayerTest, HealthFlagClearsTwoSecondsAfterTheFirstOfSeveralHits) {
    game::Player& p = race(4);
    EXPECT_FALSE(healthFlag());
    p.OnCollisionEnter(thing("damage"));
    EXPECT_TRUE(healthFlag());
    EXPECT_EQ(text("Healthtxt").text, "95");
    run(0.5);
    p.OnCollisionEnter(thing("AI1"));
    run(0.5);
    p.OnCollisionEnter(thing("damage"));
    EXPECT_EQ(text("Healthtxt").text, "85");
    run(0.9);
    EXPECT_TRUE(healthFlag());
    run(0.2);  // 2 s after the first hit
    EXPECT_FALSE(healthFlag());
}

TEST_F(PlayerTest, WallsAndUntaggedBodiesDoNotHurt) {
    game::Player& p = race(4);
    for (const char* tag : {"", "Untagged", "Player", "coin", "Finish", "Damage", "ai1"})
        p.OnCollisionEnter(thing(tag));
    p.OnCollisionEnter(object("GreenTrackForwardMode/Circuit/Walls"));
    EXPECT_FLOAT_EQ(p.health, 100.0f);
    EXPECT_EQ(text("Healthtxt").text, "100");
    EXPECT_FALSE(healthFlag());
}

TEST_F(PlayerTest, CrashAfterTheFinishChangesOnlyTheHealthLabel) {
    game::Player& p = race(4, 1);
    p.OnTriggerEnter(finishLine());
    p.health = 5.0f;
    p.OnCollisionEnter(thing("damage"));
    EXPECT_EQ(text("Healthtxt").text, "0");
    EXPECT_FALSE(active("FailTxt"));
    EXPECT_EQ(text("WinTxt").text, "Level Completed\nYou Win");
    run(2.05);
    EXPECT_EQ(engine->scene()->name(), "Ending");
    EXPECT_EQ(game::Player::winlose, 1);
    EXPECT_EQ(store->getInt("LevelNumber"), 5);
}

TEST_F(PlayerTest, FinishAfterTheTimeUpDecidesButOnlyTheClocksOutcomeRuns) {
    store->setInt("coins", 0);
    game::Player& p = race(9, 1);  // Time Trial: the finish stays in the race
    pause->totalTime = 0.3f;       // the clock runs out in a moment
    run(0.5);
    ASSERT_TRUE(active("TimesText"));
    p.OnTriggerEnter(object("GreenTrackForwardMode/FinishLine"));
    EXPECT_TRUE(active("WinTxt"));  // the quad still shows its own decision
    run(2.5);                       // the clock's Win has run, the quad's Win comes after it
    EXPECT_EQ(engine->scene()->name(), "Race");
    EXPECT_TRUE(logged->contains("Player.Win ignored: the race's outcome is already decided."));
    run(2.0);
    EXPECT_EQ(engine->scene()->name(), "Ending");
    EXPECT_EQ(store->getInt("LevelNumber"), 10);  // advanced once
    EXPECT_GE(store->getInt("coins"), 500);       // paid once, with the coin a second
    EXPECT_LT(store->getInt("coins"), 520);
    EXPECT_EQ(game::Player::winlose, 1);
}

// Writes the saved "PlayerPosition" it sees when a trigger contact reaches it.
class PositionProbe : public eng::Component {
  public:
    PositionProbe(std::vector<std::string>& seen, std::string side)
        : seen_(seen), side_(std::move(side)) {}
    void OnTriggerEnter(eng::GameObject&) override {
        seen_.push_back(side_ + ":" + std::to_string(store().getInt("PlayerPosition")));
    }

  private:
    std::vector<std::string>& seen_;
    std::string side_;
};

TEST(FinishCrossing, TheFinishLineCountsThePlayerBeforeTheQuadReadsItsPosition) {
    eng::Log log;
    auto store = eng::SavedStore::inMemory(log);
    eng::Engine engine(log, *store);
    store->setInt("LevelNumber", 4);
    store->setInt("PlayerPosition", 5);  // left by an earlier race
    std::vector<std::string> seen;
    eng::GameObject* opponent = nullptr;
    eng::GameObject* quad = nullptr;
    eng::GameObject* win = nullptr;
    eng::GameObject* fail = nullptr;
    engine.registerScene("Crossing", [&](eng::Scene& s) {
        eng::GameObject& finish = s.create("FinishLine");
        finish.tag = "Finish";
        finish.layer = eng::layers::Trigger;
        auto& box = finish.add<eng::BoxCollider>();
        box.size = {2.0f, 6.0f, 20.0f};
        box.isTrigger = true;
        finish.add<game::FinishLine_Dravik>();
        finish.add<PositionProbe>(seen, "finish");

        auto body = [&](const std::string& name, const std::string& tag,
                        float z) -> eng::GameObject& {
            eng::GameObject& o = s.create(name);
            o.tag = tag;
            o.layer = eng::layers::Vehicle;
            o.setLocalPosition({-6.0f, 0.0f, z});
            o.add<eng::RigidBody>().useGravity = false;
            o.add<eng::SphereCollider>().radius = 0.5f;
            return o;
        };
        opponent = &body("Opponent", "AI1", -4.0f);
        quad = &body("Quad", "Player", 4.0f);
        quad->add<PositionProbe>(seen, "quad");
        auto& player = quad->add<game::Player>();
        player.playerCamera = s.create("Camera").add<drive::ChaseCamera>();
        win = &s.create("WinTxt");
        win->add<eng::Text>();
        win->setActive(false);
        fail = &s.create("FailTxt");
        fail->add<eng::Text>();
        fail->setActive(false);
        player.WinTxt = win;
        player.FailTxt = fail;
    });
    engine.loadSceneNow("Crossing");
    auto drive = [&](eng::GameObject& o) {
        o.require<eng::RigidBody>().setVelocity({6.0f, 0.0f, 0.0f});
        for (int k = 0; k < 150; ++k) engine.frame(eng::GameTime::kFixedStep);
    };
    drive(*opponent);  // first across the line
    EXPECT_EQ(store->getInt("A1Position"), 1);
    drive(*quad);
    EXPECT_GT(quad->position().x, 2.0f);
    // The opponent's crossing, then the player's: every component on the finish has
    // heard of it before any on the quad.
    EXPECT_EQ(seen, (std::vector<std::string>{"finish:5", "finish:2", "quad:2"}));
    // So the quad decided on second place of this race (level 4: a win), not the fifth
    // place an earlier race left.
    EXPECT_TRUE(win->activeSelf());
    EXPECT_FALSE(fail->activeSelf());
    EXPECT_EQ(win->require<eng::Text>().text, "Level Completed\nYou Win");
}

}  // namespace
