// Timed hiders: hints and panels that hide themselves a fixed time after they show.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "engine/log.h"
#include "engine/scene.h"
#include "game/frontend/timed_hiders.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameFixture;

// Quarter-second frames add up to whole seconds without rounding.
constexpr float kDt = 0.25f;

class TimedHidersTest : public GameFixture {
  protected:
    // A scene "Hints" holding whatever `build` puts in it, loaded at once.
    eng::Scene& hints(std::function<void(eng::Scene&)> build) {
        engine->registerScene("Hints", std::move(build));
        return load("Hints");
    }
    double now() const { return engine->time().time(); }
    std::size_t errors() const {
        std::size_t n = 0;
        for (const auto& l : logged->lines()) n += l.level == eng::LogLevel::Error;
        return n;
    }
    // Runs frames until `o` is hidden; the game seconds that took from `from`, or -1
    // when it is still shown after `limit` seconds.
    double hiddenAfter(const eng::GameObject& o, double from, double limit = 20.0) {
        while (o.activeSelf()) {
            if (now() - from > limit) return -1.0;
            engine->frame(kDt);
        }
        return now() - from;
    }
    // Shows `o` from inside a frame, as a button press does; the game time it happened.
    double showInFrame(eng::GameObject& o) {
        engine->queueUi([&o] { o.setActive(true); });
        engine->frame(kDt);
        return now();
    }
};

TEST_F(TimedHidersTest, CloseObtsHidesItsObjectOnceAfterItsDelay) {
    // Game time at which it hides: time 0 goes at the first frame's processing point.
    for (auto [delay, hidesAt] : {std::pair{0, double{kDt}}, std::pair{3, 3.0}}) {
        SCOPED_TRACE("time " + std::to_string(delay));
        hints([delay = delay](eng::Scene& s) {
            s.create("Hint").add<game::CloseObts>().time = delay;
            s.create("Marker").add<game::PEDestoryTimed>();
        });
        eng::GameObject& hint = object("Hint");
        EXPECT_EQ(now(), 0.0);  // its first run is part of the load
        ASSERT_TRUE(hint.activeSelf()) << "never hidden inside its first run";
        engine->frame(kDt);
        EXPECT_EQ(hint.activeSelf(), delay > 0) << "time 0 hides at the next processing point";
        EXPECT_DOUBLE_EQ(hiddenAfter(hint, 0.0), hidesAt);

        // Shown again later: it stays shown, only the first run schedules the hide.
        hint.setActive(true);
        EXPECT_EQ(hiddenAfter(hint, now(), 10.0), -1.0);
        EXPECT_TRUE(object("Marker").activeSelf());
        EXPECT_EQ(errors(), 0u);
    }
}

TEST_F(TimedHidersTest, CloseObtsCountsFromWhenItsObjectFirstShows) {
    hints([](eng::Scene& s) {
        eng::GameObject& o = s.create("Notice");
        o.add<game::CloseObts>().time = 3;
        o.setActive(false);
    });
    eng::GameObject& notice = object("Notice");
    run(5.0, kDt);
    EXPECT_FALSE(notice.activeSelf());

    const double shown = showInFrame(notice);
    EXPECT_DOUBLE_EQ(hiddenAfter(notice, shown), 3.0);
}

class CLoseObtsNewTest : public TimedHidersTest {
  protected:
    // "Panel" carries the hider, inactive until shown; "Second" and "Third" are shown.
    game::CLoseObtsNew& panel(int time, bool withRefs = true) {
        hints([time, withRefs](eng::Scene& s) {
            eng::GameObject& second = s.create("Second");
            eng::GameObject& third = s.create("Third");
            eng::GameObject& p = s.create("Panel");
            p.setActive(false);
            auto& h = p.add<game::CLoseObtsNew>();
            h.time = time;
            if (withRefs) {
                h.Second = second;
                h.third = third;
            }
        });
        return component<game::CLoseObtsNew>("Panel");
    }
};

TEST_F(CLoseObtsNewTest, EachShowingHidesTheOthersAtOnceAndItselfTwoSecondsLater) {
    for (int time : {4, 7}) {
        SCOPED_TRACE("time " + std::to_string(time));
        panel(time);
        eng::GameObject& p = object("Panel");
        eng::GameObject& second = object("Second");
        eng::GameObject& third = object("Third");
        run(1.0, kDt);
        EXPECT_TRUE(second.activeSelf());

        for (int showing = 1; showing <= 2; ++showing) {
            SCOPED_TRACE("showing " + std::to_string(showing));
            second.setActive(true);
            third.setActive(true);
            bool othersHiddenAtOnce = false;
            engine->queueUi([&] {
                p.setActive(true);
                othersHiddenAtOnce = !second.activeSelf() && !third.activeSelf();
            });
            engine->frame(kDt);
            EXPECT_TRUE(othersHiddenAtOnce);
            EXPECT_DOUBLE_EQ(hiddenAfter(p, now()), 2.0);
            run(1.5, kDt);
        }
        EXPECT_EQ(errors(), 0u);
    }
}

TEST_F(CLoseObtsNewTest, ShownBetweenFramesCountsFromTheNextFrame) {
    panel(4);
    eng::GameObject& p = object("Panel");
    run(1.0, kDt);
    p.setActive(true);  // e.g. by a script step between frames
    EXPECT_FALSE(object("Second").activeSelf());
    const double shown = now();
    EXPECT_DOUBLE_EQ(hiddenAfter(p, shown), 2.0 + kDt);
}

TEST_F(CLoseObtsNewTest, ShownAgainBeforeHidingRestartsTheTwoSeconds) {
    panel(4);
    eng::GameObject& p = object("Panel");
    showInFrame(p);
    run(1.0, kDt);
    p.setActive(false);                   // something else closes it after a second...
    const double again = showInFrame(p);  // ...and it is shown again
    // The first showing's hide went with it: only the second one's counts.
    EXPECT_DOUBLE_EQ(hiddenAfter(p, again), 2.0);
}

TEST_F(CLoseObtsNewTest, MissingOthersAreReportedAndTheTimedHideStillRuns) {
    panel(4, /*withRefs=*/false);
    eng::GameObject& p = object("Panel");
    const double shown = showInFrame(p);
    EXPECT_TRUE(logged->contains("CLoseObtsNew.Second is not set"));
    EXPECT_DOUBLE_EQ(hiddenAfter(p, shown), 2.0);
}

}  // namespace
