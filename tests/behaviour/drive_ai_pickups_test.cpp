// The computer driver's pickups: coins switched off unpaid, nitro bottles raising the
// flag with their own lowering 1.5 s (blue) or 3 s (gold) later, pickups already
// taken left alone, and the autopilot ignoring every pickup.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drive/ai_car_controller.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {

using drive::AICarController;

struct Rig {
    eng::Log log;
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    eng::Engine engine{log, *store};
    AICarController* ai = nullptr;
    std::vector<eng::GameObject*> pickups;
    explicit Rig(bool reacts = true) {
        engine.registerScene("Race", [this, reacts](eng::Scene& s) {
            ai = &s.create("OppQuad1").add<AICarController>();
            ai->reactsToPickups = reacts;
            for (const char* tag : {"coin", "nos", "nosyellow", "nos", "nosyellow", "barrel"}) {
                eng::GameObject& p = s.create(std::string(tag) + std::to_string(pickups.size()));
                p.tag = tag;
                pickups.push_back(&p);
            }
        });
        engine.loadSceneNow("Race");
    }
    // Runs 0.02 s frames until game time `t`.
    void until(double t) {
        while (engine.time().time() + 1e-6 < t) engine.frame(0.02f);
    }
};

TEST(AIPickups, EachPickupByTag) {
    const struct {
        const char* what;
        std::size_t pickup;  // index into the rig's pickups
        bool reacts;
        bool switchedOff;
        double nitroUntil;  // seconds the flag stays up; 0 = never raised
    } cases[] = {
        {"coin", 0, true, true, 0.0},
        {"blue nitro", 1, true, true, 1.5},
        {"gold nitro", 2, true, true, 3.0},
        {"something else", 5, true, false, 0.0},
        {"coin, autopilot", 0, false, false, 0.0},
        {"blue nitro, autopilot", 1, false, false, 0.0},
        {"gold nitro, autopilot", 2, false, false, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(c.reacts);
        const int coinsBefore = rig.store->getInt("coins");
        rig.ai->OnTriggerEnter(*rig.pickups[c.pickup]);
        EXPECT_EQ(rig.pickups[c.pickup]->activeSelf(), !c.switchedOff);
        EXPECT_EQ(rig.ai->nitro, c.nitroUntil > 0.0);
        if (c.nitroUntil > 0.0) {
            rig.until(c.nitroUntil - 0.1);
            EXPECT_TRUE(rig.ai->nitro);
            rig.until(c.nitroUntil + 0.1);
            EXPECT_FALSE(rig.ai->nitro);
        }
        rig.until(4.0);
        EXPECT_FALSE(rig.ai->nitro);
        EXPECT_EQ(rig.store->getInt("coins"), coinsBefore)
            << "nobody is paid for an opponent's coin";
    }
}

TEST(AIPickups, EachBottleLowersTheFlagOnItsOwnClock) {
    Rig rig;
    rig.ai->OnTriggerEnter(*rig.pickups[1]);  // blue at 0 s
    rig.until(1.0);
    rig.ai->OnTriggerEnter(*rig.pickups[2]);  // gold at 1 s
    EXPECT_TRUE(rig.ai->nitro);
    rig.until(1.4);
    EXPECT_TRUE(rig.ai->nitro);
    rig.until(1.6);
    EXPECT_FALSE(rig.ai->nitro) << "the blue bottle's lowering comes first";
    rig.ai->OnTriggerEnter(*rig.pickups[4]);  // another gold at 1.6 s
    rig.until(3.9);
    EXPECT_TRUE(rig.ai->nitro);
    rig.until(4.1);
    EXPECT_FALSE(rig.ai->nitro)
        << "the first gold bottle's lowering (4 s) comes before the second's";
}

TEST(AIPickups, PickupAlreadyTakenDoesNothing) {
    for (std::size_t i : {0u, 1u, 2u}) {
        SCOPED_TRACE(i);
        Rig rig;
        eng::GameObject& p = *rig.pickups[i];
        p.setActive(false);  // taken by someone else this step
        rig.ai->OnTriggerEnter(p);
        EXPECT_FALSE(rig.ai->nitro);
        EXPECT_EQ(rig.engine.scene()->pendingCalls(), 0u) << "no lowering scheduled";
        p.setActive(true);
        rig.ai->OnTriggerEnter(p);  // and when it is back, it counts
        EXPECT_FALSE(p.activeSelf());
    }
}

}  // namespace
