// Component lifecycle as the game relies on it: wake / enable / start order at load and
// for objects switched on later, the phases of one frame, switching off, the finds, and
// checked references ending only the callback that reached them.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

#include "support/engine_rig.h"

namespace {

using eng::Component;
using eng::GameObject;
using eng::Scene;
using Events = std::vector<std::string>;

// Builds small scenes in a real engine, runs frames by hand and checks which callbacks ran and in
// what order. Probes append to an event list owned by the test, and their hooks let a test act
// from inside a chosen callback. The builder passed to load only sets objects up; waking and
// starting follow once it returns, so hooks and flags set there are in place for the first Awake.
// Later changes go through setActive, setEnabled or work queued for the next frame. Two
// parameterised suites repeat one scenario for each place a callback can run from.
struct Rig : testing_support::EngineRig {};

// Writes "<label>.<callback>" for every lifecycle call; a hook per callback name adds
// behaviour.
class Probe : public Component {
  public:
    Probe(Events& ev, std::string label) : ev_(ev), label_(std::move(label)) {}
    // Keys are the names given to record, so the two shortened ones are "Fixed" and "Late". A hook
    // stored under "FixedUpdate" would never run, and nothing would report it.
    std::map<std::string, std::function<void()>> hooks;

    void Awake() override { record("Awake"); }
    void OnEnable() override { record("OnEnable"); }
    void OnDisable() override { record("OnDisable"); }
    void Start() override { record("Start"); }
    void FixedUpdate() override { record("Fixed"); }
    void Update() override { record("Update"); }
    void LateUpdate() override { record("Late"); }
    void OnDestroy() override { record("OnDestroy"); }

  private:
    // The event is written before the hook runs, so whatever the hook sets off appears after it in
    // the list.
    void record(const std::string& what) {
        ev_.push_back(label_ + "." + what);
        if (auto it = hooks.find(what); it != hooks.end()) it->second();
    }
    Events& ev_;
    std::string label_;
};

class Other : public Component {};

// Gives the first position, or -1 when the event is absent. Since -1 is less than any real
// position, a "comes before" check passes for a missing left-hand event unless its presence is
// checked as well.
std::ptrdiff_t indexOf(const Events& ev, const std::string& e) {
    auto it = std::find(ev.begin(), ev.end(), e);
    return it == ev.end() ? -1 : it - ev.begin();
}

std::ptrdiff_t count(const Events& ev, const std::string& e) {
    return std::count(ev.begin(), ev.end(), e);
}

TEST(Lifecycle, LoadWakesParentsBeforeChildrenThenStartsEverything) {
    Events ev;  // outlives the scene, whose teardown still reports
    Rig rig;
    rig.load([&](Scene& s) {
        GameObject& a = s.create("A");
        a.add<Probe>(ev, "a1");
        a.add<Probe>(ev, "a2");
        GameObject& b = s.create("B", &a);
        b.add<Probe>(ev, "b");
        GameObject& c = s.create("C");
        c.add<Probe>(ev, "c");
        c.add<Probe>(ev, "cOff").setEnabled(false);  // woken, never enabled
        GameObject& d = s.create("D");
        d.add<Probe>(ev, "d");
        s.create("E", &d).add<Probe>(ev, "e");  // active itself, parent is not
        d.setActive(false);
    });
    // Objects are walked depth first in creation order, and each component gets Awake and OnEnable
    // together before the next one is touched. The first Start comes after the last Awake, so a
    // Start can rely on the whole active scene being awake. cOff gets Awake alone, and d and e get
    // nothing because D is inactive by the time the builder returns.
    const Events expected = {"a1.Awake",   "a1.OnEnable", "a2.Awake",   "a2.OnEnable", "b.Awake",
                             "b.OnEnable", "c.Awake",     "c.OnEnable", "cOff.Awake",  "a1.Start",
                             "a2.Start",   "b.Start",     "c.Start"};
    EXPECT_EQ(ev, expected);
}

// A scene whose check refuses is not built: the current scene stays, and the reason
// is logged; once the check passes it loads as usual.
TEST(Lifecycle, ASceneItsCheckRefusesIsNotLoaded) {
    Rig rig;
    std::string problem = "circuit green.track: line 7: bad";
    int built = 0;
    // The third argument is the check: it returns the reason for refusing, and an empty string
    // means the scene may load. It captures problem by reference, so clearing that string later
    // lets the same registration through.
    rig.engine->registerScene(
        "Race", [&](Scene&) { ++built; }, [&problem] { return problem; });
    Scene& menu = rig.load([](Scene& s) { s.create("Menu"); });
    EXPECT_EQ(rig.engine->loadSceneNow("Race"), nullptr);
    // loadScene only asks for the change, which the next frame carries out, while loadSceneNow
    // answers at once with null. Each attempt logs the reason, which makes the two errors expected
    // below.
    rig.engine->loadScene("Race");
    rig.engine->frame(0.05f);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(rig.engine->scene(), &menu);
    EXPECT_EQ(rig.errors("Scene \"Race\" cannot be loaded: circuit green.track: line 7: bad"), 2u);
    problem.clear();
    rig.engine->loadScene("Race");
    rig.engine->frame(0.05f);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(rig.engine->scene()->name(), "Race");
}

TEST(Lifecycle, OneFrameRunsItsPhasesInOrder) {
    Events ev;  // outlives the scene, whose teardown still reports
    Rig rig;
    GameObject* late = nullptr;
    Probe* mainProbe = nullptr;
    rig.engine->registerScene("Next", [](Scene&) {});
    Scene& scene = rig.load([&](Scene& s) {
        mainProbe = &s.create("Main").add<Probe>(ev, "m");
        late = &s.create("Late");
        late->add<Probe>(ev, "n");
        late->setActive(false);
        // Records the step length as text, so the list shows both where physics falls among the
        // callbacks and which dt it was given.
        s.physicsStep = [&ev](float dt) { ev.push_back("physics " + std::to_string(dt)); };
    });
    ev.clear();

    class Caller : public Component {
      public:
        explicit Caller(Events& ev) {
            handler("Tick", [&ev] { ev.push_back("call"); });
        }
    };
    auto& caller = scene.find("Main")->add<Caller>(ev);
    // With a delay of zero the call still waits for its place in the frame, after every Update and
    // before the sequences.
    caller.Invoke("Tick", 0.0f);
    caller.startSequence("intro").then([&ev] { ev.push_back("seq"); }).waitEndOfFrame().then([&ev] {
        ev.push_back("seq end of frame");
    });
    // Both effects are put off: the stored value stays pending and the old scene stays current
    // until rendering is over. The render callback below records exactly that, and the checks
    // after the frame see the value written and "Next" loaded.
    mainProbe->hooks["Update"] = [&] {
        if (rig.store->getInt("k") == 0) rig.store->setInt("k", 1);
        rig.engine->loadScene("Next");
    };
    // Queued input is applied before queued UI work runs, so the UI callback already sees the key
    // as held.
    rig.engine->input().queueKey(eng::Key::Space, true);
    rig.engine->queueUi([&] {
        ev.push_back(std::string("ui space=") +
                     (rig.engine->input().getKey(eng::Key::Space) ? "held" : "up"));
        late->setActive(true);
    });

    // A frame of 0.05 seconds holds two fixed steps, hence the two rounds of Fixed and physics in
    // the expected list. In each round every FixedUpdate runs before the physics step.
    rig.engine->frame(0.05f, [&] {
        ev.push_back(std::string("render pending=") + (rig.store->hasPending() ? "1" : "0"));
        ev.push_back("render scene=" + rig.engine->scene()->name());
    });

    // Formatted with to_string just as the physicsStep callback does, so the two strings match
    // whatever the step length is.
    const std::string step = "physics " + std::to_string(eng::GameTime::kFixedStep);
    // Late is switched on by the UI callback, so it is woken, enabled and started before the first
    // fixed step and then takes part in every phase of this same frame. The sequence's second part
    // waits until after rendering.
    const Events expected = {"ui space=held",
                             "n.Awake",
                             "n.OnEnable",
                             "n.Start",
                             "m.Fixed",
                             "n.Fixed",
                             step,
                             "m.Fixed",
                             "n.Fixed",
                             step,
                             "m.Update",
                             "n.Update",
                             "call",
                             "seq",
                             "m.Late",
                             "n.Late",
                             "render pending=1",
                             "render scene=Test",
                             "seq end of frame"};
    ASSERT_GE(ev.size(), expected.size());
    // Only the beginning is compared, because changing to "Next" at the end of the frame tears the
    // old scene down and its probes add OnDisable and OnDestroy events.
    EXPECT_EQ(Events(ev.begin(), ev.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_FALSE(rig.store->hasPending());
    EXPECT_EQ(rig.store->getInt("k"), 1);
    EXPECT_EQ(rig.engine->scene()->name(), "Next");
}

// Where the newcomer is switched on, by a component created before it.
struct SwitchCase {
    // Serves as the test's name suffix and, for Fixed, Update and Late, also as the key of the
    // hook on the Switch probe. The values ui, call and render are told apart by name in the test
    // body.
    const char* where;
};
void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << c.where;
}

class StartForLateObjects : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(StartForLateObjects, StartRunsOnceBeforeTheFirstStep) {
    const std::string where = GetParam().where;
    Events ev;  // outlives the scene, whose teardown still reports
    Rig rig;
    GameObject* newcomer = nullptr;
    Probe* sw = nullptr;
    rig.load([&](Scene& s) {
        sw = &s.create("Switch").add<Probe>(ev, "s");
        newcomer = &s.create("Newcomer");
        newcomer->add<Probe>(ev, "n");
        newcomer->setActive(false);
    });
    bool done = false;
    // Hooks and the render callback run again every frame, so the flag keeps the switching on to a
    // single time. It also shows afterwards that the chosen place was reached at all.
    std::function<void()> switchOn = [&] {
        if (done) return;
        done = true;
        newcomer->setActive(true);
    };
    class Caller : public Component {
      public:
        explicit Caller(const std::function<void()>& fn) { handler("On", fn); }
    };
    auto& caller = sw->gameObject().add<Caller>(switchOn);
    if (where == "ui") {
        rig.engine->queueUi(switchOn);
    } else if (where == "call") {
        caller.Invoke("On", 0.0f);
    } else if (where != "render") {  // render: switched on by the render callback below
        // Any remaining value must be a name that Probe records, otherwise the hook never fires
        // and the check of done fails.
        sw->hooks[where] = switchOn;
    }

    // One frame is not enough for every case: when the render callback does the switching, the
    // first frame's steps are already over and the newcomer's own steps come in a later frame.
    for (int i = 0; i < 4; ++i)
        rig.engine->frame(0.05f, [&] {
            if (where == "render") switchOn();
        });

    ASSERT_TRUE(done);
    EXPECT_EQ(count(ev, "n.Awake"), 1);
    EXPECT_EQ(count(ev, "n.Start"), 1);
    const auto start = indexOf(ev, "n.Start");
    EXPECT_LT(indexOf(ev, "n.Awake"), indexOf(ev, "n.OnEnable"));
    EXPECT_LT(indexOf(ev, "n.OnEnable"), start);
    // Wherever the switch happened, even in the middle of a phase, Start has to come before the
    // first FixedUpdate, Update and LateUpdate. The check against -1 separates a step that never
    // ran from one that ran too early.
    for (const char* step : {"n.Fixed", "n.Update", "n.Late"}) {
        EXPECT_NE(indexOf(ev, step), -1) << step;
        EXPECT_LT(start, indexOf(ev, step)) << step;
    }

    // Off and on again: enabled again, never woken or started twice.
    newcomer->setActive(false);
    newcomer->setActive(true);
    rig.engine->frame(0.05f);
    EXPECT_EQ(count(ev, "n.OnEnable"), 2);
    EXPECT_EQ(count(ev, "n.Awake"), 1);
    EXPECT_EQ(count(ev, "n.Start"), 1);
}

// The last argument turns each value into the test's name, so the strings must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Where, StartForLateObjects,
                         ::testing::Values(SwitchCase{"ui"}, SwitchCase{"Fixed"},
                                           SwitchCase{"Update"}, SwitchCase{"call"},
                                           SwitchCase{"Late"}, SwitchCase{"render"}),
                         [](const auto& p) { return std::string(p.param.where); });

TEST(Lifecycle, ObjectSwitchedOnInAwakeIsWokenAtOnce) {
    // Both creation orders matter. A target created later is still ahead of the load's walk when
    // Boss wakes it, so the walk must not wake it a second time; one created first has already
    // been passed over as inactive.
    for (bool targetFirst : {true, false}) {
        SCOPED_TRACE(targetFirst ? "target created first" : "target created later");
        Events ev;  // outlives the scene, whose teardown still reports
        Rig rig;
        bool seenActive = false;
        bool seenAwake = false;
        GameObject* target = nullptr;
        rig.load([&](Scene& s) {
            auto makeTarget = [&] {
                target = &s.create("Target");
                target->add<Probe>(ev, "t");
                target->setActive(false);
            };
            if (targetFirst) makeTarget();
            auto& boss = s.create("Boss").add<Probe>(ev, "boss");
            if (!targetFirst) makeTarget();
            // The checks run inside the hook because they are about the moment setActive returns:
            // the target must already have had Awake and OnEnable by then, not merely by the end
            // of the load.
            boss.hooks["Awake"] = [&] {
                target->setActive(true);
                seenActive = target->activeInHierarchy();
                seenAwake = count(ev, "t.Awake") == 1 && count(ev, "t.OnEnable") == 1;
            };
        });
        EXPECT_TRUE(seenActive);
        EXPECT_TRUE(seenAwake);
        // No frame has been run here, so the single Start counted below belongs to the load
        // itself.
        EXPECT_EQ(count(ev, "t.Awake"), 1);
        EXPECT_EQ(count(ev, "t.OnEnable"), 1);
        EXPECT_EQ(count(ev, "t.Start"), 1);
    }
}

TEST(Lifecycle, AnObjectSwitchedOffInItsOwnAwakeWakesTheRestWhenSwitchedOn) {
    Events ev;  // outlives the scene, whose teardown still reports
    Rig rig;
    GameObject* popup = nullptr;
    rig.load([&](Scene& s) {
        popup = &s.create("Popup");
        auto& first = popup->add<Probe>(ev, "a");
        popup->add<Probe>(ev, "b");
        s.create("Child", popup).add<Probe>(ev, "c");
        // Switching the object off from its first component's Awake cuts the waking short: that
        // component is not enabled, and neither its sibling b nor the child's c is woken.
        first.hooks["Awake"] = [&popup] { popup->setActive(false); };
    });
    EXPECT_EQ(ev, (Events{"a.Awake"}));
    ev.clear();
    popup->setActive(true);
    // Waking resumes where it stopped: a is only enabled, since its Awake has already run, while b
    // and c get both calls. All of it happens inside setActive, before any frame; Start waits for
    // the next frame.
    EXPECT_EQ(ev, (Events{"a.OnEnable", "b.Awake", "b.OnEnable", "c.Awake", "c.OnEnable"}));
    rig.engine->frame(0.02f);
    EXPECT_EQ(count(ev, "b.Start"), 1);
}

TEST(Lifecycle, AFailingPhysicsStepIsLoggedAndTheFrameGoesOn) {
    Events ev;  // outlives the scene, whose teardown still reports
    Rig rig;
    Scene& s = rig.load([&](Scene& sc) { sc.create("Quad").add<Probe>(ev, "q"); });
    // Throws on every step. The engine catches and logs it each time, so two steps give two
    // errors, and the second FixedUpdate, Update and LateUpdate still run.
    s.physicsStep = [](float) { throw std::runtime_error("wheel ray hit nothing"); };
    rig.engine->frame(0.05f);  // two steps
    EXPECT_EQ(rig.errors("wheel ray hit nothing"), 2u);
    EXPECT_EQ(count(ev, "q.Fixed"), 2);
    EXPECT_EQ(count(ev, "q.Update"), 1);
    EXPECT_EQ(count(ev, "q.Late"), 1);
}

TEST(Lifecycle, SwitchingOffDisablesTheSubtreeAndStopsItsCalls) {
    Events ev;  // outlives the scene, whose teardown still reports
    Rig rig;
    GameObject *parent = nullptr, *child = nullptr, *grandchild = nullptr;
    Probe* q = nullptr;
    rig.load([&](Scene& s) {
        parent = &s.create("Parent");
        parent->add<Probe>(ev, "p");
        child = &s.create("Child", parent);
        child->add<Probe>(ev, "c");
        grandchild = &s.create("Grandchild", child);
        grandchild->add<Probe>(ev, "g");
        q = &s.create("Q").add<Probe>(ev, "q");
    });
    rig.engine->frame(0.02f);
    EXPECT_EQ(count(ev, "g.Update"), 1);

    ev.clear();
    parent->setActive(false);
    // OnDisable runs inside setActive, parent first and then down the tree.
    EXPECT_EQ(ev, (Events{"p.OnDisable", "c.OnDisable", "g.OnDisable"}));
    // A parent's state does not overwrite the child's own flag: activeSelf stays true, and
    // activeInHierarchy also takes the ancestors into account.
    EXPECT_TRUE(grandchild->activeSelf());
    EXPECT_FALSE(grandchild->activeInHierarchy());
    q->setEnabled(false);
    EXPECT_EQ(ev.back(), "q.OnDisable");
    EXPECT_FALSE(q->isActiveAndEnabled());

    ev.clear();
    rig.engine->frame(0.02f);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(ev.empty()) << ev.front();

    // The grandchild switched off itself stays off when the parent comes back.
    grandchild->setActive(false);
    parent->setActive(true);
    q->setEnabled(true);
    // Coming back brings OnEnable alone, without a second Awake, and the frame after it shows no
    // second Start either.
    EXPECT_EQ(ev, (Events{"p.OnEnable", "c.OnEnable", "q.OnEnable"}));
    EXPECT_FALSE(grandchild->activeInHierarchy());
    ev.clear();
    rig.engine->frame(0.02f);
    // Each phase goes through all objects before the next phase begins, rather than one object
    // running all its callbacks in a row. A frame of 0.02 seconds gives a single fixed step here.
    EXPECT_EQ(ev, (Events{"p.Fixed", "c.Fixed", "q.Fixed", "p.Update", "c.Update", "q.Update",
                          "p.Late", "c.Late", "q.Late"}));
}

TEST(Lifecycle, UnloadDisablesThenDestroysOnlyWhatWasWoken) {
    Events ev;  // outlives the scene, whose teardown still reports
    Rig rig;
    rig.engine->registerScene("Next", [](Scene&) {});
    rig.load([&](Scene& s) {
        s.create("A").add<Probe>(ev, "a");
        s.create("B").add<Probe>(ev, "b").setEnabled(false);
        // Inactive from the build on, so it never reaches Awake and has nothing to undo at unload.
        // The component on B differs: it was woken while disabled, so it gets OnDestroy without
        // OnDisable.
        GameObject& never = s.create("Never");
        never.add<Probe>(ev, "never");
        never.setActive(false);
    });
    ev.clear();
    rig.engine->loadScene("Next");
    rig.engine->frame(0.02f);
    const auto firstDestroy = indexOf(ev, "a.OnDestroy");
    EXPECT_EQ(count(ev, "a.OnDisable"), 1);
    // Also fails when OnDestroy is missing, because its position would then be -1.
    EXPECT_LT(indexOf(ev, "a.OnDisable"), firstDestroy);
    EXPECT_EQ(count(ev, "b.OnDisable"), 0);  // was never enabled
    EXPECT_EQ(count(ev, "b.OnDestroy"), 1);
    EXPECT_EQ(count(ev, "never.OnDisable"), 0);
    EXPECT_EQ(count(ev, "never.OnDestroy"), 0);  // never woken
}

TEST(Lifecycle, FindsFollowCreationOrderAndTheActiveChain) {
    Events ev;  // outlives the scene, whose teardown still reports
    Rig rig;
    GameObject *offRoot = nullptr, *hudCoins = nullptr, *levelCoins = nullptr, *panel = nullptr;
    Probe *deep = nullptr, *second = nullptr;
    Scene& s = rig.load([&](Scene& sc) {
        offRoot = &sc.create("Off");
        offRoot->tag = "Player";
        offRoot->add<Probe>(ev, "first");  // inactive: never found as active
        offRoot->setActive(false);
        GameObject& disabledHolder = sc.create("Disabled");
        disabledHolder.tag = "Player";
        disabledHolder.add<Probe>(ev, "disabled").setEnabled(false);
        second = &sc.create("Second").add<Probe>(ev, "second");
        second->gameObject().tag = "Player";

        GameObject& hud = sc.create("Hud");
        hudCoins = &sc.create("CoinsTxt", &hud);
        GameObject& level = sc.create("LevelScr");
        panel = &sc.create("Panel", &level);
        levelCoins = &sc.create("CoinsTxt", panel);
        deep = &sc.create("Deep", levelCoins).add<Probe>(ev, "deep");
    });

    // The tag search skips the inactive object but accepts one whose only component is disabled,
    // so "Disabled" wins over the later "Second". The search by type looks at the component itself
    // and therefore passes over that disabled probe.
    EXPECT_EQ(s.findWithTag("Player"), s.find("Disabled"));
    EXPECT_EQ(s.findObjectOfType<Probe>(), second);
    EXPECT_EQ(s.findObjectsOfType<Probe>().size(), 2u);      // second, deep
    EXPECT_EQ(s.findObjectsOfType<Probe>(true).size(), 4u);  // and the off ones
    EXPECT_EQ(s.findWithTag("Nobody"), nullptr);

    // A path names objects from the top down, but other objects may lie between two parts, and a
    // single name matches at any depth. With several matches the first one created is returned and
    // the count tells of the rest, as with the two CoinsTxt objects.
    struct {
        const char* path;
        GameObject* first;
        int matches;
    } cases[] = {
        {"CoinsTxt", hudCoins, 2},
        {"LevelScr/CoinsTxt", levelCoins, 1},  // Panel lies between them
        {"LevelScr/Panel/CoinsTxt", levelCoins, 1},
        {"Hud/CoinsTxt", hudCoins, 1},
        {"Panel/LevelScr", nullptr, 0},  // wrong way up
        {"Off", offRoot, 1},             // inactive objects are found by name
        {"Missing", nullptr, 0},
        {"LevelScr/Missing", nullptr, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no search can produce, so a find that left the count unwritten would
        // show up.
        int matches = -1;
        EXPECT_EQ(s.find(c.path, &matches), c.first) << c.path;
        EXPECT_EQ(matches, c.matches) << c.path;
    }

    // getInChildren: the object itself first, then down; inactive parts only when asked.
    GameObject& top = *s.find("LevelScr");
    EXPECT_EQ(top.getInChildren<Probe>(), deep);
    auto& own = panel->add<Probe>(ev, "panel");
    EXPECT_EQ(panel->getInChildren<Probe>(), &own);
    // Deep sits below Panel, so this takes both probes out of the ordinary search although Deep's
    // own flag stays on. Asking for inactive parts brings back Panel's probe first, being higher
    // up than Deep's.
    panel->setActive(false);
    EXPECT_EQ(top.getInChildren<Probe>(), nullptr);
    EXPECT_EQ(top.getInChildren<Probe>(true), &own);
    EXPECT_FALSE(deep->gameObject().activeInHierarchy());
    EXPECT_TRUE(deep->gameObject().activeSelf());
}

// A component with a couple of checked references, reached from one kind of callback.
class Pause : public Component {
  public:
    // Left unset on purpose. The owner and the name given here supply the "Pause.timer" that the
    // logged error is searched for.
    eng::Ref<GameObject> timer{this, "timer"};
    eng::RefList<GameObject> panels{this, "panels"};
    std::string where;
    std::function<void(Pause&)> reach;
    int before = 0;
    int after = 0;
    int updates = 0;

    Pause() {
        handler("Resume", [this] { reachFrom("call"); });
    }
    // Every callback passes through here, and only the kind chosen by the case goes on to touch a
    // reference. When the reference check ends the callback, before has been counted and after has
    // not, which is how the test sees where it stopped.
    void reachFrom(const std::string& kind) {
        if (kind != where) return;
        ++before;
        reach(*this);
        ++after;
    }
    void Awake() override { reachFrom("Awake"); }
    void Start() override {
        // The delayed call and the sequence are only set up in Start. They reach the reference
        // later, from the engine's own handling of calls and sequences, so an error there does not
        // end Start.
        if (where == "call") Invoke("Resume", 0.0f);
        if (where == "sequence") startSequence("fade").then([this] { reachFrom("sequence"); });
        reachFrom("Start");
    }
    void FixedUpdate() override { reachFrom("FixedUpdate"); }
    void Update() override {
        // Counted before the reference is touched, so an Update that is cut short still shows that
        // the component was called.
        ++updates;
        reachFrom("Update");
    }
};

TEST(Lifecycle, RequireGivesTheComponentOrNamesWhatIsMissing) {
    Events ev;
    Rig rig;
    Probe* probe = nullptr;
    Scene& s = rig.load([&](Scene& sc) {
        GameObject& hud = sc.create("Hud");
        probe = &sc.create("Coins", &hud).add<Probe>(ev, "coins");
    });
    GameObject& coins = *s.find("Hud/Coins");
    EXPECT_EQ(&coins.require<Probe>(), probe);
    EXPECT_EQ(&coins.require<Component>(), probe);  // any base of it will do
    // Done by hand rather than with EXPECT_THROW because the message matters: it must give the
    // object's path from its root and the name of the missing type.
    try {
        (void)coins.require<Other>();
        ADD_FAILURE() << "a missing component was given out";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()), "Hud/Coins has no (anonymous namespace)::Other");
    }
}

// Sits on another object and shows that an error in Pause does not keep other components from
// updating.
class Counter : public Component {
  public:
    int updates = 0;
    void Update() override { ++updates; }
};

struct RefCase {
    const char* where;
    // Appended to "Pause." to form the text looked for in the log, so it must match the engine's
    // wording, as in "Pause.panels [1] is not set".
    const char* field;  // and, for a list, what was wrong with the entry
    void (*reach)(Pause&);
    // True for Update and FixedUpdate, which come round every frame; the other kinds are reached
    // once, so the second frame must add no error.
    bool repeats;  // reached again every frame
};
void PrintTo(const RefCase& c, std::ostream* os) {
    *os << c.where << " " << c.field;
}

class CheckedReferences : public ::testing::TestWithParam<RefCase> {};

TEST_P(CheckedReferences, EndOnlyTheCallbackThatReachedThem) {
    const RefCase& rc = GetParam();
    Rig rig;
    Pause* pause = nullptr;
    Counter* other = nullptr;
    rig.load([&](Scene& s) {
        GameObject& o = s.create("PauseScr");
        pause = &o.add<Pause>();
        pause->where = rc.where;
        pause->reach = rc.reach;
        // Two entries, the second one null: index 1 is in range but not set, while 2, 5 and -1 are
        // out of range. Both kinds of mistake are thus reachable from the same list.
        pause->panels = std::vector<GameObject*>{&o, nullptr};
        other = &s.create("Other").add<Counter>();
    });
    if (std::string(rc.where) == "ui") rig.engine->queueUi([pause] { pause->reachFrom("ui"); });
    // At 0.02 seconds the frame has one fixed step, so the FixedUpdate case also logs one error
    // per frame.
    rig.engine->frame(0.02f);

    const std::string name = std::string("Pause.") + rc.field;
    EXPECT_EQ(rig.errors(name), 1u);
    // The total is checked as well as the named error, so a failure that dragged further errors
    // along would be noticed.
    EXPECT_EQ(rig.errors(), 1u);
    EXPECT_EQ(pause->before, 1);
    EXPECT_EQ(pause->after, 0);
    EXPECT_EQ(other->updates, 1);
    // Holds even when Awake or Start was the callback cut short: the component stays enabled and
    // goes on getting its Update.
    EXPECT_EQ(pause->updates, 1);

    rig.engine->frame(0.02f);
    EXPECT_EQ(other->updates, 2);
    EXPECT_EQ(pause->updates, 2);
    EXPECT_EQ(pause->before, rc.repeats ? 2 : 1);
    EXPECT_EQ(rig.errors(name), rc.repeats ? 2u : 1u);
}

// Between them the cases go through the arrow, the star and the index operator, since each has to
// check the reference for itself. The place also names the test, so it may appear only once.
INSTANTIATE_TEST_SUITE_P(
    Callbacks, CheckedReferences,
    ::testing::Values(RefCase{"Update", "timer", [](Pause& p) { (void)p.timer->name(); }, true},
                      RefCase{"Awake", "panels [2] is out of range (size 2)",
                              [](Pause& p) { (void)p.panels[2].name(); }, false},
                      RefCase{"Start", "panels [-1] is out of range (size 2)",
                              [](Pause& p) { (void)p.panels[-1].name(); }, false},
                      RefCase{"FixedUpdate", "panels [1] is not set",
                              [](Pause& p) { (void)p.panels[1].name(); }, true},
                      RefCase{"call", "timer", [](Pause& p) { (*p.timer).setActive(false); },
                              false},
                      RefCase{"sequence", "timer", [](Pause& p) { (void)p.timer->name(); }, false},
                      RefCase{"ui", "panels [5] is out of range (size 2)",
                              [](Pause& p) { (void)p.panels[5].name(); }, false}),
    [](const auto& p) { return std::string(p.param.where); });

}  // namespace
