/*
 * Builds small scenes in an engine with no window and checks how the UI places, hits and drives
 * its widgets. A builder lambda passed to load creates the objects and stores raw pointers to the
 * widgets in locals of the test, which then asks for boxes or hits, sends presses through a
 * PointerRouter, or calls a widget directly. Those pointers belong to the scene, so tests that
 * load once per case fetch them afresh each time. Later groups cover the values that sliders and
 * text entries store, which changes they report, and a handler that fails while its button is
 * pressed.
 */
#include "engine/ui.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/store.h"

namespace {

using eng::Button;
using eng::Canvas;
using eng::GameObject;
using eng::Image;
using eng::Scene;
using eng::Slider;
using eng::TextEntry;
using eng::UiBox;
using eng::UiRect;
namespace ui = eng::ui;

// The helpers are static so that builder lambdas which capture nothing can still call them.
class UiTest : public ::testing::Test {
  protected:
    // Members are initialised before this body runs, so the sink receives what is logged from here
    // on, not anything logged while the engine was being constructed.
    UiTest() { log.addSink(sink); }

    // Builds the fixture scene through the engine, as the game loads its scenes.
    Scene& load(std::function<void(Scene&)> build) {
        // Tests that load once per case register this same name again and need the newest builder
        // to run: an earlier one refers to locals of a loop pass that has ended.
        engine.registerScene("UiFixture", std::move(build));
        Scene* s = engine.loadSceneNow("UiFixture");
        // ASSERT macros need a function returning void, and a reference cannot stand for "no
        // scene", so the failure is thrown; googletest reports the exception as a failed test.
        if (!s) throw std::runtime_error("fixture scene did not load");
        return *s;
    }

    static GameObject& canvas(Scene& s, std::string name, int sortOrder = 0) {
        GameObject& o = s.create(std::move(name));
        o.add<Canvas>().sortOrder = sortOrder;
        return o;
    }
    // An object at a fixed box in reference units, anchored to the parent's top-left.
    static GameObject& at(Scene& s, std::string name, GameObject& parent, UiBox b) {
        GameObject& o = s.create(std::move(name), &parent);
        auto& r = o.add<UiRect>();
        r.anchorMin = r.anchorMax = {0.0f, 0.0f};
        // Both anchors sit on one point, so the offsets are edges measured from the parent's
        // corner and the size does not depend on the parent: {150, 150, 200, 200} gives edges at
        // 150 and 350.
        r.offsetMin = {b.x, b.y};
        r.offsetMax = {b.x + b.w, b.y + b.h};
        return o;
    }
    // The Image gives hit tests something to find. The slider and text entry tests further down
    // add none and still expect presses to arrive.
    static Button& button(Scene& s, std::string name, GameObject& parent, UiBox b) {
        GameObject& o = at(s, std::move(name), parent, b);
        o.add<Image>();
        return o.add<Button>();
    }
    // Turning null into a name lets the expectation tables write a miss as plain text next to the
    // hits.
    static std::string nameOf(const GameObject* o) { return o ? o->name() : "(none)"; }

    eng::Log log;
    std::shared_ptr<eng::MemoryLogSink> sink = std::make_shared<eng::MemoryLogSink>();
    std::unique_ptr<eng::SavedStore> store = eng::SavedStore::inMemory(log);
    // Declared last because it is built from the log and the store; members are destroyed in
    // reverse, so the engine goes before both.
    eng::Engine engine{log, *store};
};

// EXPECT_FLOAT_EQ allows a few units in the last place, which suits whole-number boxes; the window
// shape test uses EXPECT_NEAR where the canvas size is a fraction.
void expectBox(const UiBox& got, const UiBox& want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.w, want.w);
    EXPECT_FLOAT_EQ(got.h, want.h);
}

// ---- layout ---------------------------------------------------------------

TEST_F(UiTest, LayoutFollowsNestedAnchorsAndStretch) {
    // Expected boxes are in canvas units, not relative to the parent, so an error in one parent
    // shows in its descendants too. Panel is inset by 20 on each side: 1280 - 40 = 1240 wide and
    // 720 - 40 = 680 high.
    Scene& s = load([](Scene& sc) {
        GameObject& cv = canvas(sc, "Cv");
        sc.create("Plain", &cv);  // no rect: the whole canvas
        GameObject& panel = sc.create("Panel", &cv);
        panel.add<UiRect>().fill(20.0f);
        GameObject& badge = sc.create("Badge", &panel);
        // The offset goes from the anchor to the centre of the box. Panel's top-right corner is
        // (1260, 20), so the centre is (1200, 60) and the 100 x 40 box starts at (1150, 40).
        badge.add<UiRect>().place({1.0f, 0.0f}, {-60.0f, 40.0f}, {100.0f, 40.0f});
        GameObject& bar = sc.create("Bar", &panel);  // stretched along the bottom edge
        auto& br = bar.add<UiRect>();
        // Anchors that differ in x stretch the width, while equal ones in y fix the height. Panel
        // spans 20..1260 and ends at y 700, so Bar runs from x 30 to 1250 and from y 650 to 690.
        br.anchorMin = {0.0f, 1.0f};
        br.anchorMax = {1.0f, 1.0f};
        br.offsetMin = {10.0f, -50.0f};
        br.offsetMax = {-10.0f, -10.0f};
        GameObject& half = sc.create("Half", &bar);
        auto& hr = half.add<UiRect>();
        // Anchors are fractions of the parent: half of Bar's 1220 is 610, so the left edge is 30 +
        // 610 = 640.
        hr.anchorMin = {0.5f, 0.0f};
        hr.anchorMax = {1.0f, 1.0f};
        hr.offsetMin = hr.offsetMax = {0.0f, 0.0f};
        GameObject& group = sc.create("Group", &bar);  // no rect: lays children out in Bar
        sc.create("Label", &group).add<UiRect>().fill(5.0f);
        GameObject& overlay = sc.create("Overlay", &panel);  // a canvas without a rect
        overlay.add<Canvas>();
        sc.create("OverlayFill", &overlay).add<UiRect>().fill(0.0f);
        // With no parent the anchor is the middle of the reference screen, (640, 360); taking off
        // half of 200 x 100 gives (540, 310).
        sc.create("Loose").add<UiRect>().place({0.5f, 0.5f}, {0.0f, 0.0f}, {200.0f, 100.0f});
    });

    const struct {
        const char* path;
        UiBox box;
    } cases[] = {
        {"Cv", {0, 0, 1280, 720}},          {"Plain", {0, 0, 1280, 720}},
        {"Panel", {20, 20, 1240, 680}},     {"Badge", {1150, 40, 100, 40}},
        {"Bar", {30, 650, 1220, 40}},       {"Half", {640, 650, 610, 40}},
        {"Group", {30, 650, 1220, 40}},     {"Label", {35, 655, 1210, 30}},
        {"OverlayFill", {0, 0, 1280, 720}},  // a canvas starts again at the whole screen
        {"Loose", {540, 310, 200, 100}},     // no canvas above: the reference screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        GameObject* o = s.find(c.path);
        ASSERT_NE(o, nullptr);
        expectBox(ui::boxOf(*o), c.box);
        // The component must agree with the free function; objects without a rect, such as Plain
        // and Group, have only the free function to ask.
        if (const UiRect* r = o->get<UiRect>()) expectBox(r->box(), c.box);
    }
}

// The window's shape widens or heightens the canvas, so edge anchors are the window's
// edges at 4:3, 16:10, 16:9 and 21:9; the reference screen always fits, centred panels
// stay centred, and a pixel maps back to the canvas point drawn there.
TEST_F(UiTest, TheCanvasTakesTheWindowsShape) {
    Scene& s = load([](Scene& sc) {
        GameObject& cv = canvas(sc, "Cv");
        sc.create("TopLeft", &cv)
            .add<UiRect>()
            .place({0.0f, 0.0f}, {50.0f, 20.0f}, {100.0f, 40.0f});
        sc.create("BottomRight", &cv)
            .add<UiRect>()
            .place({1.0f, 1.0f}, {-50.0f, -20.0f}, {100.0f, 40.0f});
        sc.create("Centred", &cv)
            .add<UiRect>()
            .place({0.5f, 0.5f}, {0.0f, 0.0f}, {1200.0f, 660.0f});
    });
    // The smaller of the two window-to-reference ratios sets the scale. At 800 x 600 they are
    // 0.625 and 0.833, so the canvas is 800 / 0.625 = 1280 by 600 / 0.625 = 960. A UI scale of
    // 0.75 divides both again, giving 1706.67 x 1280.
    const struct {
        int w, h;
        float uiScale;
        float cw, ch;  // the canvas
    } cases[] = {
        {800, 600, 1.0f, 1280, 960},          // 4:3: taller
        {1280, 800, 1.0f, 1280, 800},         // 16:10
        {1280, 720, 1.0f, 1280, 720},         // the reference shape
        {2560, 1080, 1.0f, 1706.6667f, 720},  // 21:9: wider
        {800, 600, 0.75f, 1706.6667f, 1280},  // a smaller UI scale: more room both ways
        {0, 0, 1.0f, 1280, 720},              // no view (headless): the reference screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " +
                     std::to_string(c.uiScale));
        // The scene is loaded once, before the loop, so the boxes below have to follow the
        // engine's present canvas and not the one in force at load time.
        engine.setUiScale(c.uiScale);
        engine.setUiView(c.w, c.h);
        EXPECT_NEAR(engine.uiCanvasWidth(), c.cw, 0.01f);
        EXPECT_NEAR(engine.uiCanvasHeight(), c.ch, 0.01f);
        // Multiplying by the UI scale undoes its enlargement: at 0.75, 1706.67 * 0.75 is 1280
        // again. The small allowance covers float rounding.
        EXPECT_GE(engine.uiCanvasWidth() * c.uiScale, eng::kUiReferenceWidth - 0.01f);
        EXPECT_GE(engine.uiCanvasHeight() * c.uiScale, eng::kUiReferenceHeight - 0.01f);
        // Its centre is half its size away from the corner, so the box touches the corner whatever
        // the canvas measures. BottomRight mirrors this, which is why its far edges must equal the
        // canvas size.
        expectBox(ui::boxOf(*s.find("TopLeft")), {0, 0, 100, 40});
        const UiBox br = ui::boxOf(*s.find("BottomRight"));
        EXPECT_NEAR(br.x + br.w, c.cw, 0.01f);
        EXPECT_NEAR(br.y + br.h, c.ch, 0.01f);
        const UiBox mid = ui::boxOf(*s.find("Centred"));
        EXPECT_NEAR(mid.x + mid.w * 0.5f, c.cw * 0.5f, 0.01f);
        EXPECT_NEAR(mid.y + mid.h * 0.5f, c.ch * 0.5f, 0.01f);
        // A 0 x 0 view has no pixels to map to the canvas, so the fit checks do not apply to it.
        if (c.w == 0) continue;
        // Drawn with no bars: the window's corners are the canvas's corners.
        const glm::vec2 canvasSize{engine.uiCanvasWidth(), engine.uiCanvasHeight()};
        const eng::UiFit fit =
            eng::uiFitFor(canvasSize, static_cast<float>(c.w), static_cast<float>(c.h));
        EXPECT_NEAR(fit.offsetX, 0.0f, 0.01f);
        EXPECT_NEAR(fit.offsetY, 0.0f, 0.01f);
        // The window's far corner tests scale and offset together: at 800 x 600 the scale is
        // 0.625, and pixel (800, 600) comes back as (1280, 960).
        const glm::vec2 far = fit.toCanvas({static_cast<float>(c.w), static_cast<float>(c.h)});
        EXPECT_NEAR(far.x, c.cw, 0.05f);
        EXPECT_NEAR(far.y, c.ch, 0.05f);
        // Compared exactly, unlike the checks above: for the same scale and view the free function
        // and the engine must give identical floats.
        EXPECT_EQ(eng::uiCanvasFor(c.uiScale, c.w, c.h), canvasSize);
    }
    // A canvas of another shape than the window (a frame before the view caught up
    // with a resize) is fitted whole and centred.
    const eng::UiFit boxed = eng::uiFitFor({1280.0f, 720.0f}, 800.0f, 600.0f);
    // The ratios are 800 / 1280 = 0.625 and 600 / 720 = 0.833, and the smaller one keeps the whole
    // canvas in view. It is then 720 * 0.625 = 450 pixels high, and the 150 left over are split
    // into 75 above and 75 below.
    EXPECT_FLOAT_EQ(boxed.scale, 0.625f);
    EXPECT_FLOAT_EQ(boxed.offsetY, 75.0f);
}

// ---- hit testing ----------------------------------------------------------

TEST_F(UiTest, HitTestPicksTopMostVisibleTarget) {
    Scene& s = load([](Scene& sc) {
        GameObject& cv = canvas(sc, "Cv");
        // Child's box is relative to Back, so it covers 140..160 on the canvas. Front starts at
        // 150, which leaves (145, 145) to Child alone and puts (155, 155) in both.
        GameObject& back = at(sc, "Back", cv, {100, 100, 200, 200});
        back.add<Image>();
        at(sc, "Child", back, {40, 40, 20, 20}).add<Image>();  // below Back's later sibling
        at(sc, "Front", cv, {150, 150, 200, 200}).add<Image>();
        // Ghost lies over Front from 150 to 200, so the hits on Front at 155 and 165 also show
        // that an image which is no raycast target is passed over.
        at(sc, "Ghost", cv, {150, 150, 50, 50}).add<Image>().raycastTarget = false;
        GameObject& hidden = at(sc, "Hidden", cv, {160, 160, 30, 30});
        hidden.add<Image>();
        hidden.setActive(false);
        at(sc, "Label", cv, {100, 100, 40, 40}).add<eng::Text>().text = "not a target";
        at(sc, "Off", cv, {500, 500, 50, 50}).add<Image>().setEnabled(false);
    });

    const struct {
        glm::vec2 p;
        const char* hit;
    } cases[] = {
        {{110, 110}, "Back"},   {{101, 101}, "Back"},    // the label lets it through
        {{145, 145}, "Child"},  {{155, 155}, "Front"},   // later sibling over a deeper child
        {{165, 165}, "Front"},                           // the inactive one is skipped
        {{510, 510}, "(none)"},                          // a switched-off image
        {{99, 99}, "(none)"},   {{350, 200}, "(none)"},  // right edge is outside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(nameOf(ui::hitTest(s, c.p)), c.hit);
    }
}

// Hud is created before Menu but has the higher sort order, so creation order alone would give the
// wrong result. Hud and Popup share order 5, and there the one created later is on top.
TEST_F(UiTest, CanvasesDrawBySortOrderAndADisabledCanvasHidesItsTree) {
    Button* hudBtn = nullptr;
    Scene& s = load([&](Scene& sc) {
        GameObject& hud = canvas(sc, "Hud", 5);
        hudBtn = &button(sc, "HudBtn", hud, {0, 0, 200, 200});
        GameObject& menu = canvas(sc, "Menu", 0);
        button(sc, "MenuBtn", menu, {0, 0, 200, 200});
        GameObject& popup = canvas(sc, "Popup", 5);
        at(sc, "PopupImg", popup, {100, 100, 100, 100}).add<Image>();
    });

    std::vector<std::string> order;
    // The list runs from back to front, with a canvas's whole tree kept together; a hit test must
    // agree with it by taking the last match.
    for (GameObject* o : ui::drawOrder(s)) order.push_back(o->name());
    EXPECT_EQ(order,
              (std::vector<std::string>{"Menu", "MenuBtn", "Hud", "HudBtn", "Popup", "PopupImg"}));
    EXPECT_EQ(nameOf(ui::hitTest(s, {50, 50})), "HudBtn");
    EXPECT_EQ(nameOf(ui::hitTest(s, {150, 150})), "PopupImg");  // same order: later canvas
    EXPECT_EQ(ui::canvasOf(hudBtn->gameObject()), s.find("Hud")->get<Canvas>());

    Canvas* hudCanvas = s.find("Hud")->get<Canvas>();
    hudCanvas->setEnabled(false);
    // Disabling the Canvas component leaves its objects active, so the active state alone does not
    // tell whether something is on screen; visible() also takes the canvas into account.
    EXPECT_TRUE(hudBtn->gameObject().activeInHierarchy());
    EXPECT_FALSE(ui::visible(hudBtn->gameObject()));
    EXPECT_EQ(nameOf(ui::hitTest(s, {50, 50})), "MenuBtn");
    EXPECT_FALSE(hudBtn->click());

    hudCanvas->setEnabled(true);
    EXPECT_EQ(nameOf(ui::hitTest(s, {50, 50})), "HudBtn");
    // The other way to hide the tree, through the object and not the component, must uncover
    // Menu's button just the same.
    s.find("Hud")->setActive(false);
    EXPECT_EQ(nameOf(ui::hitTest(s, {50, 50})), "MenuBtn");
}

TEST_F(UiTest, PressReachesOnlyAnUncoveredInteractableButton) {
    Button* play = nullptr;
    Image* panel = nullptr;
    Scene& s = load([&](Scene& sc) {
        GameObject& cv = canvas(sc, "Cv");
        play = &button(sc, "PlayBtn", cv, {500, 300, 200, 80});
        // Icon has an Image but no Button. A press on it has to be passed up to the button that is
        // its parent; it covers 510..550 by 310..350, which contains the (520, 320) used below.
        at(sc, "Icon", play->gameObject(), {10, 10, 40, 40}).add<Image>();
        GameObject& p = sc.create("Panel", &cv);
        p.add<UiRect>().fill();
        // Panel is a later sibling that fills the canvas, so at first it lies over the button and
        // takes the press itself.
        panel = &p.add<Image>();
    });
    int clicks = 0;
    play->onClick = [&] { ++clicks; };
    ui::PointerRouter router;
    // Press and release at the same point, the shortest sequence that can make a click.
    auto tap = [&](glm::vec2 p) {
        router.down(s, p);
        router.up(s, p);
    };

    EXPECT_EQ(nameOf(ui::hitTest(s, {600, 340})), "Panel");
    EXPECT_EQ(ui::buttonAt(s, {600, 340}), nullptr);
    tap({600, 340});
    EXPECT_EQ(clicks, 0);

    // The panel stays where it is and stays active; just its part in hit testing ends, and presses
    // reach what lies beneath.
    panel->raycastTarget = false;
    EXPECT_EQ(ui::buttonAt(s, {600, 340}), play);
    EXPECT_EQ(ui::buttonAt(s, {520, 320}), play);  // through its icon
    tap({520, 320});
    EXPECT_EQ(clicks, 1);

    // A button that is not interactable still blocks what is under it, so hitTest names it while
    // buttonAt returns null.
    play->interactable = false;
    EXPECT_EQ(nameOf(ui::hitTest(s, {600, 340})), "PlayBtn");  // still in the way
    EXPECT_EQ(ui::buttonAt(s, {600, 340}), nullptr);
    // The button refuses direct calls as well, so code that bypasses the router cannot press it,
    // and no pressed state is left behind.
    EXPECT_FALSE(play->click());
    EXPECT_FALSE(play->pointerDown());
    EXPECT_FALSE(play->pressed());
    tap({600, 340});
    EXPECT_EQ(clicks, 1);
}

// ---- pointer routing ------------------------------------------------------

TEST_F(UiTest, ReleaseClicksOnlyOverThePressedButton) {
    // Expected and actual counts share this type; an empty {} in the table means the button heard
    // nothing at all.
    struct Counts {
        int downs = 0, ups = 0, clicks = 0;
        bool operator==(const Counts&) const = default;
    };
    // The button that took the press also gets the release, wherever the pointer ends up, but a
    // click needs both on the same button. Sliding from A to B therefore gives A one down, one up
    // and no click, and B not even an up.
    const struct {
        const char* what;
        glm::vec2 down, up;
        Counts a, b;
    } cases[] = {
        {"tap on A", {150, 150}, {160, 160}, {1, 1, 1}, {}},
        {"slide off to nothing", {150, 150}, {600, 600}, {1, 1, 0}, {}},
        {"slide off onto B", {150, 150}, {350, 150}, {1, 1, 0}, {}},
        {"press outside, release on A", {600, 600}, {150, 150}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Button* a = nullptr;
        Button* b = nullptr;
        // A new scene for each case, so no pressed state or handler carries over from the one
        // before.
        Scene& s = load([&](Scene& sc) {
            GameObject& cv = canvas(sc, "Cv");
            a = &button(sc, "A", cv, {100, 100, 100, 100});
            b = &button(sc, "B", cv, {300, 100, 100, 100});
        });
        Counts ca, cb;
        // The handlers copy the pointer n, because the loop's own binding ends with each pass; ca
        // and cb live until the case is over.
        for (auto [btn, n] : {std::pair{a, &ca}, std::pair{b, &cb}}) {
            btn->onPointerDown = [n] { ++n->downs; };
            btn->onPointerUp = [n] { ++n->ups; };
            btn->onClick = [n] { ++n->clicks; };
        }
        ui::PointerRouter router;
        router.down(s, c.down);
        // The pressed state follows the press at once, before any release; in the last case the
        // press lands on nothing and A must stay up.
        EXPECT_EQ(a->pressed(), c.a.downs == 1);
        router.up(s, c.up);
        EXPECT_FALSE(a->pressed());
        EXPECT_TRUE(ca == c.a) << ca.downs << " " << ca.ups << " " << ca.clicks;
        EXPECT_TRUE(cb == c.b) << cb.downs << " " << cb.ups << " " << cb.clicks;
    }
}

// Whatever a handler begins on the press has to be ended by the release, so switching the button
// off in between must not lose it. No click may follow, since the button can no longer be used.
TEST_F(UiTest, HeldButtonReportsItsReleaseAfterBeingSwitchedOff) {
    const struct {
        const char* what;
        std::function<void(Button&)> switchOff;
    } cases[] = {
        {"not interactable", [](Button& b) { b.interactable = false; }},
        {"object inactive", [](Button& b) { b.gameObject().setActive(false); }},
        {"canvas disabled",
         [](Button& b) { b.gameObject().parent()->get<Canvas>()->setEnabled(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Button* nitro = nullptr;
        Scene& s = load([&](Scene& sc) {
            nitro = &button(sc, "NitroBtn", canvas(sc, "Hud"), {1100, 500, 120, 120});
        });
        int ups = 0, clicks = 0;
        nitro->onPointerUp = [&] { ++ups; };
        nitro->onClick = [&] { ++clicks; };
        ui::PointerRouter router;
        router.down(s, {1150, 550});
        ASSERT_TRUE(nitro->pressed());
        // Switched off between press and release. In two of the cases the button is also hidden by
        // then, so a hit test at the release point could not find it.
        c.switchOff(*nitro);
        router.up(s, {1150, 550});
        // Read after the release, so exactly one report must have arrived by now, whichever of the
        // two steps above delivered it.
        EXPECT_EQ(ups, 1);
        EXPECT_EQ(clicks, 0);
        EXPECT_FALSE(nitro->pressed());
        EXPECT_FALSE(nitro->pointerUp());  // a second release is not delivered
        EXPECT_EQ(ups, 1);
    }
}

// A component that notes, in its update, whether the click came first.
class ClickProbe : public eng::Component {
  public:
    int clicks = 0;
    // -1 means no update has run yet. The first update stores the count and later ones leave it
    // alone, so an update that came before the click would leave 0 here for good.
    int clicksSeenInUpdate = -1;
    void Update() override {
        if (clicksSeenInUpdate < 0) clicksSeenInUpdate = clicks;
    }
};

TEST_F(UiTest, QueuedPointerInputRunsBeforeTheFramesUpdates) {
    Button* btn = nullptr;
    ClickProbe* probe = nullptr;
    Scene& s = load([&](Scene& sc) {
        btn = &button(sc, "OkBtn", canvas(sc, "Cv"), {0, 0, 100, 100});
        probe = &sc.create("Probe").add<ClickProbe>();
    });
    btn->onClick = [&] { ++probe->clicks; };
    ui::PointerRouter router;
    // Queued work runs inside frame(), in the order it was queued: the press has to come before
    // the release to make a click. The lambdas hold references to locals, so the frame must run
    // before these go out of scope.
    engine.queueUi([&] { router.down(s, {50, 50}); });
    engine.queueUi([&] { router.up(s, {50, 50}); });
    engine.frame(1.0f / 60.0f);
    EXPECT_EQ(probe->clicks, 1);
    EXPECT_EQ(probe->clicksSeenInUpdate, 1);
}

TEST_F(UiTest, SliderFollowsPressAndDrag) {
    Slider* vol = nullptr;
    Scene& s = load([&](Scene& sc) {
        // The slider spans x 100..300, so its value is (x - 100) / 200: 150 gives 0.25, 250 gives
        // 0.75, and 900 would give 4 and is held at 1.
        vol = &at(sc, "Volume", canvas(sc, "Cv"), {100, 100, 200, 20}).add<Slider>();
    });
    std::vector<float> seen;
    vol->onValueChanged = [&](float v) { seen.push_back(v); };
    ui::PointerRouter router;

    router.down(s, {150, 110});
    EXPECT_FLOAT_EQ(vol->value(), 0.25f);
    router.move(s, {250, 400});  // dragging follows x only, wherever y goes
    EXPECT_FLOAT_EQ(vol->value(), 0.75f);
    router.move(s, {900, 110});
    EXPECT_FLOAT_EQ(vol->value(), 1.0f);
    router.up(s, {900, 110});
    // At x 100 a slider still being dragged would drop to 0, so a value that stays at 1 shows the
    // release let go of it.
    router.move(s, {100, 110});  // released: no longer dragged
    EXPECT_FLOAT_EQ(vol->value(), 1.0f);
    router.down(s, {600, 600});  // a press elsewhere does not grab it
    router.move(s, {100, 110});
    EXPECT_FLOAT_EQ(vol->value(), 1.0f);
    // Three reports for the three changes: neither the release nor the moves after it add one.
    EXPECT_EQ(seen, (std::vector<float>{0.25f, 0.75f, 1.0f}));
}

TEST_F(UiTest, PressFocusesATextEntryAndKeysEditIt) {
    TextEntry* name = nullptr;
    TextEntry* code = nullptr;
    Scene& s = load([&](Scene& sc) {
        GameObject& cv = canvas(sc, "Cv");
        name = &at(sc, "NameInput", cv, {100, 100, 300, 50}).add<TextEntry>();
        code = &at(sc, "CodeInput", cv, {100, 200, 300, 50}).add<TextEntry>();
    });
    std::vector<std::string> ended;
    name->onEndEdit = [&](const std::string& t) { ended.push_back("name:" + t); };
    code->onEndEdit = [&](const std::string& t) { ended.push_back("code:" + t); };
    ui::PointerRouter router;

    // Text typed with no entry focused is dropped, not kept for later; the exact "Ride" checked
    // below would show it otherwise.
    router.typeText(s, "lost");  // nothing focused yet
    router.down(s, {150, 120});
    router.up(s, {150, 120});
    EXPECT_TRUE(name->focused);
    EXPECT_EQ(ui::focusedEntry(s), name);
    router.typeText(s, "Rider");
    router.backspace(s);
    EXPECT_EQ(name->text, "Ride");

    // Focus changes on the press, without waiting for a release. The edit of the first entry ends
    // here and reports its text.
    router.down(s, {150, 220});  // the other entry: the first one's edit ends
    EXPECT_FALSE(name->focused);
    EXPECT_TRUE(code->focused);
    // The free functions and the router act on the same focus, which is found through the scene,
    // so the two can be mixed.
    ui::typeText(s, "42");
    ui::submit(s);
    EXPECT_FALSE(code->focused);
    EXPECT_EQ(ui::focusedEntry(s), nullptr);

    // Focused again and left without typing: the end of an edit is reported even when the text did
    // not change, hence the second "name:Ride".
    router.down(s, {150, 120});
    router.down(s, {900, 600});  // a press on nothing ends the edit too
    EXPECT_EQ(ended, (std::vector<std::string>{"name:Ride", "code:42", "name:Ride"}));

    router.down(s, {150, 220});
    code->gameObject().setActive(false);  // hiding the entry drops the focus
    EXPECT_FALSE(code->focused);
    // Showing the entry again does not give the focus back, so the "x" typed next goes nowhere.
    code->gameObject().setActive(true);
    ui::typeText(s, "x");
    EXPECT_EQ(code->text, "42");
}

// ---- slider and text entry values -------------------------------------------

TEST_F(UiTest, SliderClampsRoundsAndIgnoresNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float min, max;
        bool whole;
        float in, want;
    } cases[] = {
        {0, 1, false, 0.25f, 0.25f}, {0, 1, false, 1.5f, 1.0f}, {0, 1, false, -3, 0},
        {0, 10, true, 3.4f, 3},      {0, 10, true, 3.5f, 4},    {0, 10, true, 12, 10},
        {1, 5, true, -inf, 1},       {0, 1, false, nan, 0.5f},  // NaN keeps the old value
    };
    Slider* sl = nullptr;
    load([&](Scene& sc) { sl = &sc.create("S").add<Slider>(); });
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.min << ".." << c.max << (c.whole ? " whole " : " ") << c.in);
        sl->minValue = c.min;
        sl->maxValue = c.max;
        sl->wholeNumbers = c.whole;
        // A known start for each case. It passes through the same limits and rounding, so it may
        // not be stored as 0.5: with the range 1..5 it becomes 1.
        sl->setValueWithoutNotify(0.5f);
        // Read back because the number of expected calls depends on what was stored. For -inf in
        // 1..5 the value is 1 before and after, so setValue must stay silent.
        const float before = sl->value();
        int calls = 0;
        sl->onValueChanged = [&](float) { ++calls; };
        sl->setValueWithoutNotify(c.in);
        EXPECT_EQ(calls, 0);
        EXPECT_FLOAT_EQ(sl->value(), c.want);
        // Back to the start, otherwise setValue would find the value already in place and have
        // nothing to report.
        sl->setValueWithoutNotify(0.5f);
        sl->setValue(c.in);
        EXPECT_FLOAT_EQ(sl->value(), c.want);
        EXPECT_EQ(calls, c.want != before ? 1 : 0);
    }
}

TEST_F(UiTest, SliderNotifiesOnlyWhenTheStoredValueChanges) {
    Slider* sl = nullptr;
    load([&](Scene& sc) { sl = &sc.create("S").add<Slider>(); });
    sl->maxValue = 10;
    sl->wholeNumbers = true;
    std::vector<float> seen;
    sl->onValueChanged = [&](float v) { seen.push_back(v); };
    // In order: 3.2 is stored as 3 and reported; 2.9 and 3.0 are 3 again; 15 is held at 10 and
    // reported; 10, NaN and 10.4 leave 10 as it is; 0 is reported. The comparison uses the stored
    // value, not the one passed in.
    for (float v : {3.2f, 2.9f, 3.0f, 15.0f, 10.0f, std::nanf(""), 10.4f, 0.0f}) sl->setValue(v);
    EXPECT_EQ(seen, (std::vector<float>{3, 10, 0}));
}

TEST_F(UiTest, TextEntryLimitCountsCharactersNotBytes) {
    const std::string e = "\xC3\xA9";             // é, two bytes
    const std::string grin = "\xF0\x9F\x98\x80";  // 😀, four bytes
    const struct {
        std::size_t limit;
        std::string in, want;
    } cases[] = {
        {3, "abcdef", "abc"},
        {3, "h" + e + "llo", "h" + e + "l"},
        {2, e + grin + "x", e + grin},
        {1, grin + grin, grin},
        {2, "a" + grin.substr(0, 2) + "bc", "a" + grin.substr(0, 2)},  // a broken sequence is one
        {4, "ab", "ab"},
        {0, "no limit at all", "no limit at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        TextEntry* t = nullptr;
        load([&](Scene& sc) { t = &sc.create("Entry").add<TextEntry>(); });
        t->characterLimit = c.limit;
        // Set by hand, without a press, so the check below can show that type() ends the edit as
        // well as setting the text.
        t->focused = true;
        std::vector<std::string> events;
        t->onValueChanged = [&](const std::string& s) { events.push_back("changed:" + s); };
        t->onEndEdit = [&](const std::string& s) { events.push_back("end:" + s); };
        t->type(c.in);
        EXPECT_EQ(t->text, c.want);
        // The change is reported before the end of the edit, and both carry the text after the
        // cut, not what was typed.
        EXPECT_EQ(events, (std::vector<std::string>{"changed:" + c.want, "end:" + c.want}));
        EXPECT_FALSE(t->focused);

        events.clear();
        // The input is cut before it is compared: "abcdef" becomes "abc" again, equals the stored
        // text and reports no change.
        t->type(c.in);  // the same text again: the edit ends, nothing changed
        EXPECT_EQ(events, (std::vector<std::string>{"end:" + c.want}));
    }
}

TEST_F(UiTest, TextEntryInsertAndBackspaceWorkInWholeCharacters) {
    const std::string e = "\xC3\xA9";
    const std::string grin = "\xF0\x9F\x98\x80";
    TextEntry* t = nullptr;
    load([&](Scene& sc) { t = &sc.create("Entry").add<TextEntry>(); });
    t->characterLimit = 4;
    int changes = 0;
    t->onValueChanged = [&](const std::string&) { ++changes; };

    t->insert("ab");
    t->insert(e + grin + "z");
    EXPECT_EQ(t->text, "ab" + e + grin);
    EXPECT_EQ(ui::utf8Length(t->text), 4u);
    t->insert("q");  // full
    EXPECT_EQ(changes, 2);
    t->backspace();
    EXPECT_EQ(t->text, "ab" + e);
    t->backspace();
    EXPECT_EQ(t->text, "ab");
    for (int i = 0; i < 3; ++i) t->backspace();
    EXPECT_EQ(t->text, "");
    // Two inserts, two backspaces on the longer characters, and two of the three in the loop: 2 +
    // 2 + 2 = 6.
    EXPECT_EQ(changes, 6);  // backspace on an empty entry changes nothing
}

// ---- failing handlers ---------------------------------------------------------

class NeedsTarget : public eng::Component {
  public:
    // Left unset on purpose; the owner and the name given here supply the "NeedsTarget.target"
    // that the log check looks for.
    eng::Ref<GameObject> target{this, "target"};
};

TEST_F(UiTest, AFailingHandlerIsLoggedAndTheWidgetKeepsWorking) {
    Button* btn = nullptr;
    NeedsTarget* needs = nullptr;
    load([&](Scene& sc) {
        btn = &button(sc, "Btn", canvas(sc, "Cv"), {0, 0, 100, 100});
        needs = &sc.create("Needs").add<NeedsTarget>();
    });
    int calls = 0;
    btn->onPointerDown = [&] {
        // Counted before the line that fails, so the count shows the handler was entered even
        // though it never finishes.
        ++calls;
        (void)needs->target->name();
    };
    // True means the button took the press, not that the handler succeeded. The failure stops
    // inside the button, which is pressed all the same.
    EXPECT_TRUE(btn->pointerDown());
    EXPECT_TRUE(btn->pressed());
    // The log has to name both the cause, an unset reference, and the event whose handler ran into
    // it.
    EXPECT_TRUE(sink->contains("NeedsTarget.target is not set"));
    EXPECT_TRUE(sink->contains("Button.onPointerDown"));
    EXPECT_TRUE(btn->pointerUp());
    // After the release a second press is accepted and runs the same handler again, so one failure
    // neither removes it nor leaves the button stuck.
    EXPECT_TRUE(btn->pointerDown());
    EXPECT_EQ(calls, 2);
}

}  // namespace
