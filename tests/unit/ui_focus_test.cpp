// Focus navigation between buttons: where each arrow takes the focus on a small
// layout, which buttons it can reach at all, Tab order, and pressing through the
// same path as a click.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/object.h"
#include "engine/ui.h"
#include "support/case_name.h"
#include "support/engine_rig.h"

namespace {

using eng::Button;
using eng::GameObject;
using eng::Scene;
using eng::UiBox;
using eng::ui::Direction;
using eng::ui::UiFocus;

GameObject& canvas(Scene& s, const std::string& name, int sortOrder) {
    GameObject& o = s.create(name);
    o.add<eng::Canvas>().sortOrder = sortOrder;
    return o;
}

// A widget at `b` (reference units); a button is 100 x 40 centred at (x, y).
GameObject& at(Scene& s, const std::string& name, GameObject& parent, UiBox b) {
    GameObject& o = s.create(name, &parent);
    auto& r = o.add<eng::UiRect>();
    r.anchorMin = r.anchorMax = {0.0f, 0.0f};
    r.offsetMin = {b.x, b.y};
    r.offsetMax = {b.x + b.w, b.y + b.h};
    o.add<eng::Image>();
    return o;
}
Button& button(Scene& s, const std::string& name, GameObject& parent, float x, float y) {
    return at(s, name, parent, {x - 50.0f, y - 20.0f, 100.0f, 40.0f}).add<Button>();
}

std::string nameOf(const Button* b) {
    return b ? b->gameObject().name() : "(none)";
}
std::vector<std::string> names(const std::vector<Button*>& bs) {
    std::vector<std::string> out;
    for (const Button* b : bs) out.push_back(nameOf(b));
    return out;
}

// A . H . B  K(covered)
// N(not interactable)
// C . . . D
struct FocusTest : ::testing::Test {
    testing_support::EngineRig rig;
    UiFocus focus;
    int clicks = 0;

    Scene& build() {
        return rig.load([this](Scene& s) {
            GameObject& root = canvas(s, "Canvas", 0);
            button(s, "A", root, 100, 100).onClick = [this] { ++clicks; };
            button(s, "H", root, 250, 100).gameObject().setActive(false);
            button(s, "B", root, 400, 100);
            button(s, "K", root, 700, 100);
            at(s, "Cover", root, {600, 50, 200, 100});  // drawn over K, later sibling
            button(s, "N", root, 100, 200).interactable = false;
            button(s, "C", root, 100, 300);
            button(s, "D", root, 420, 320);
        });
    }
};

struct MoveCase {
    const char* name;
    std::vector<Direction> moves;
    const char* expected;
};

class FocusMoves : public FocusTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(FocusMoves, NearestButtonThatWayOrStayAtTheEdge) {
    Scene& s = build();
    focus.move(s, Direction::Up);  // the first input only shows the focus, on A
    ASSERT_EQ(nameOf(focus.current(s)), "A");
    for (Direction d : GetParam().moves) focus.move(s, d);
    EXPECT_EQ(nameOf(focus.current(s)), GetParam().expected);
}

using D = Direction;
INSTANTIATE_TEST_SUITE_P(
    Layout, FocusMoves,
    ::testing::Values(MoveCase{"RightSkipsInactive", {D::Right}, "B"},
                      MoveCase{"DownSkipsNotInteractable", {D::Down}, "C"},
                      MoveCase{"RightSkipsCoveredThenStays", {D::Right, D::Right}, "B"},
                      MoveCase{"DownEdgeIgnoresSameRow", {D::Down, D::Down}, "C"},
                      MoveCase{"LeftEdgeStays", {D::Left}, "A"},
                      MoveCase{"TopEdgeStays", {D::Up}, "A"},
                      MoveCase{"DiagonalNeighbour", {D::Down, D::Right}, "D"},
                      MoveCase{"UpPrefersStraightAbove", {D::Down, D::Right, D::Up}, "B"},
                      MoveCase{"RoundTrip", {D::Right, D::Down, D::Left, D::Up}, "A"}),
    testing_support::CaseName());

TEST_F(FocusTest, ReachableButtonsInReadingOrderAndTabWraps) {
    Scene& s = build();
    EXPECT_EQ(names(eng::ui::focusableButtons(s)), (std::vector<std::string>{"A", "B", "C", "D"}));
    focus.step(s);  // shows A
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        focus.step(s);
        seen.push_back(nameOf(focus.current(s)));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "C", "D", "A"}));
    focus.step(s, true);
    EXPECT_EQ(nameOf(focus.current(s)), "D");
}

TEST_F(FocusTest, PressClicksOnlyAVisibleFocusAndHidingKeepsThePlace) {
    Scene& s = build();
    int downs = 0, ups = 0;
    Button& a = s.find("A")->require<Button>();
    a.onPointerDown = [&downs] { ++downs; };
    a.onPointerUp = [&ups] { ++ups; };

    EXPECT_FALSE(focus.press(s));  // hidden: this press only shows the focus
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(focus.press(s));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
    EXPECT_FALSE(a.pressed());

    focus.move(s, Direction::Right);  // B
    focus.hide();                     // the mouse moved
    EXPECT_EQ(focus.current(s), nullptr);
    focus.move(s, Direction::Down);  // shows it again where it was, without moving
    EXPECT_EQ(nameOf(focus.current(s)), "B");
}

TEST_F(FocusTest, MarkFollowsTheFocusAndClearsWhenNavigationIsOff) {
    Scene& s = build();
    Button& a = *s.find("A")->get<Button>();
    Button& b = *s.find("B")->get<Button>();
    focus.mark(s, true);
    EXPECT_FALSE(a.focused());  // nothing shown yet
    focus.reveal();
    focus.mark(s, true);
    EXPECT_TRUE(a.focused());
    focus.move(s, Direction::Right);
    focus.mark(s, true);
    EXPECT_FALSE(a.focused());
    EXPECT_TRUE(b.focused());
    focus.mark(s, false);  // e.g. the race is being driven
    EXPECT_FALSE(b.focused());
    // A focused button switched off: the focus falls back to the first one left.
    focus.mark(s, true);
    b.gameObject().setActive(false);
    focus.mark(s, true);
    EXPECT_FALSE(b.focused());
    EXPECT_TRUE(a.focused());
}

TEST_F(FocusTest, OnlyTheTopMostCanvasWithButtonsAndNothingUnderACover) {
    Scene& s = build();
    GameObject& dialog = canvas(s, "Dialog", 5);
    button(s, "Ok", dialog, 640, 400);
    GameObject& loading = canvas(s, "Loading", 20);
    at(s, "Screen", loading, {0, 0, eng::kUiReferenceWidth, eng::kUiReferenceHeight});
    loading.setActive(false);

    EXPECT_EQ(names(eng::ui::focusableButtons(s)), (std::vector<std::string>{"Ok"}));
    loading.setActive(true);  // covers every button and has none of its own
    EXPECT_TRUE(eng::ui::focusableButtons(s).empty());
    loading.setActive(false);
    dialog.setActive(false);
    EXPECT_EQ(eng::ui::focusableButtons(s).size(), 4u);
}

TEST_F(FocusTest, ANewSceneStartsFromItsOwnFirstButton) {
    Scene& first = build();
    focus.reveal();
    focus.move(first, Direction::Right);
    focus.mark(first, true);
    ASSERT_EQ(nameOf(focus.current(first)), "B");
    rig.engine->registerScene("Next", [](Scene& s) {
        GameObject& root = canvas(s, "Canvas", 0);
        button(s, "Only", root, 640, 360);
    });
    Scene* next = rig.engine->loadSceneNow("Next");
    ASSERT_NE(next, nullptr);
    focus.mark(*next, true);  // must not touch the old scene's buttons
    EXPECT_EQ(nameOf(focus.current(*next)), "Only");
    EXPECT_TRUE(next->find("Only")->require<Button>().focused());
}

}  // namespace
