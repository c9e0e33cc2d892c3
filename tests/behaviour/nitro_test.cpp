// The nitro reserve: button and F key, drain per frame, refills and the cap.

#include <gtest/gtest.h>

#include "engine/ui.h"
#include "game/race/pause.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

class NitroTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        store->setInt("LevelNumber", 1);
        load("Race");
        p = engine->scene()->findObjectOfType<game::Pause>();
    }
    float meter() { return component<eng::Image>("NosPercent1").fillAmount; }
    game::Pause* p = nullptr;
};

TEST_F(NitroTest, EmptyReserveLeavesTheFlagDown) {
    p->NosNumber = 0.0f;
    p->NitroDown();
    EXPECT_FALSE(p->isNitro);
    engine->input().queueKey(eng::Key::F, true);
    frames(1);
    EXPECT_FALSE(p->isNitro);
}

TEST_F(NitroTest, HoldingFromHalfDrainsTo0In200Frames) {
    p->NitroDown();
    frames(200);
    EXPECT_TRUE(p->isNitro);
    EXPECT_EQ(p->NosNumber, 0.0f);
    EXPECT_EQ(meter(), 0.0f);
    frames(1);
    EXPECT_FALSE(p->isNitro);

    // A refill while the button is still held does not restart the boost; a new press does.
    p->refillNitro(40.0f);
    frames(3);
    EXPECT_FALSE(p->isNitro);
    EXPECT_EQ(p->NosNumber, 40.0f);
    p->NitroDown();
    frames(4);
    EXPECT_EQ(p->NosNumber, 39.0f);
}

TEST_F(NitroTest, RefillCapsAt100) {
    p->NosNumber = 80.0f;
    p->refillNitro(40.0f);
    EXPECT_EQ(p->NosNumber, 100.0f);
    EXPECT_EQ(meter(), 1.0f);
    p->NosNumber = 30.0f;
    p->refillNitro(60.0f);
    EXPECT_EQ(p->NosNumber, 90.0f);
    EXPECT_FLOAT_EQ(meter(), 0.9f);
}

TEST_F(NitroTest, DrainIsPerFrameAlsoWhilePaused) {
    p->PauseBtn();
    p->NitroDown();
    frames(10, 1.0f / 3.0f);
    EXPECT_EQ(p->NosNumber, 47.5f);
}

TEST_F(NitroTest, KeyAndButtonShareOneFlag) {
    engine->input().queueKey(eng::Key::F, true);
    frames(1);
    EXPECT_TRUE(p->isNitro);
    EXPECT_EQ(p->NosNumber, 49.75f);  // the press frame raises the flag and drains
    frames(1);
    EXPECT_EQ(p->NosNumber, 49.5f);

    // The button pressed while the key is held, then the key let go: the flag drops.
    engine->queueUi([this] { p->NitroDown(); });
    engine->input().queueKey(eng::Key::F, false);
    frames(1);
    EXPECT_FALSE(p->isNitro);

    // Releasing the button drops it whatever the key does.
    engine->input().queueKey(eng::Key::F, true);
    frames(1);
    p->NitroUp();
    frames(1);
    EXPECT_FALSE(p->isNitro);
}

TEST_F(NitroTest, NitroButtonInTheSceneReportsPressAndRelease) {
    auto& button = component<eng::Button>("NitroDown");
    ASSERT_TRUE(button.pointerDown());
    EXPECT_TRUE(p->isNitro);
    ASSERT_TRUE(button.pointerUp());
    EXPECT_FALSE(p->isNitro);
}

}  // namespace
