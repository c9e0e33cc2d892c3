// The Controls & display panel of the menu's settings, through the real engine: a
// rebind by capture, a conflict shown on both rows, reset, and the UI scale reaching
// the layout.
#include "content/controls_panel.h"

#include <gtest/gtest.h>

#include "content/widgets.h"
#include "engine/bindings.h"
#include "engine/ui.h"
#include "support/engine_rig.h"

namespace {

using eng::Action;

// Drives the controls and display panel through a real engine and scene: a test clicks buttons by
// object name, feeds input through the desktop object, then reads back bindings, captions, colours
// and layout boxes. The fixture builds a canvas holding the panel and hands the engine a desktop
// whose change callback counts changes and applies the UI scale. The panel starts closed, so each
// test clicks OpenDesktopSettings first. A rebind takes two steps: clicking a cell starts the
// capture, and the next delivered input ends, cancels or fails it.
class DesktopPanel : public ::testing::Test {
  protected:
    DesktopPanel() {
        rig.engine->setDesktop(&desk);
        // What the runner does with a change: apply the scale (the file is its own test).
        desk.onChanged = [this] {
            // Counted so a test can tell a capture that changed a binding from one that was
            // cancelled.
            ++changes;
            rig.engine->setUiScale(static_cast<float>(desk.display.uiScale) / 100.0f);
        };
        scene = &rig.load([](eng::Scene& s) {
            eng::GameObject& root = content::canvas(s, "MenuCanvas", 0);
            eng::GameObject& settings = content::fullPanel(s, "SettingScr", root);
            content::buildControlsPanel(s, settings);
        });
    }
    // An ASSERT failure leaves only this helper, and the calling test runs on. A greyed-out
    // button's click returns false and would fail here, so tests of disabled buttons call click()
    // on the component directly.
    void click(const std::string& name) {
        eng::GameObject* o = scene->find(name);
        ASSERT_NE(o, nullptr) << name;
        ASSERT_TRUE(o->require<eng::Button>().click()) << name;
    }
    std::string caption(const std::string& button) {
        return scene->find(button + "Caption")->require<eng::Text>().text;
    }
    std::string message() { return scene->find("BindingsMessage")->require<eng::Text>().text; }

    // Declared before the rig, so it is destroyed after it: the rig's engine has been given this
    // object's address.
    eng::Desktop desk;
    int changes = 0;
    testing_support::EngineRig rig;
    eng::Scene* scene = nullptr;
};

TEST_F(DesktopPanel, CaptureRebindsAndEscapeOrClosingCancels) {
    EXPECT_FALSE(scene->find("DesktopSettings")->activeSelf());
    click("OpenDesktopSettings");
    EXPECT_TRUE(scene->find("DesktopSettings")->activeInHierarchy());
    EXPECT_EQ(caption("Key1_throttle"), "Up");

    click("Key1_throttle");
    EXPECT_TRUE(desk.capturing());
    EXPECT_EQ(caption("Key1_throttle"), "Press a key...");
    // Escape ends the capture without a binding: the key stays Up and the change count stays 0.
    desk.deliver("Escape", false);
    EXPECT_EQ(desk.bindings.of(Action::Throttle).keys[0], "Up");
    EXPECT_EQ(changes, 0);

    click("Key1_throttle");
    desk.deliver("I", false);
    EXPECT_EQ(desk.bindings.of(Action::Throttle).keys[0], "I");
    EXPECT_EQ(caption("Key1_throttle"), "I");
    EXPECT_EQ(changes, 1);

    // A key cell refuses a button, and the menus' own keys.
    click("Key2_nitro");
    // The second argument tells a pad button (true) from a key (false), so the same X that is
    // refused here is accepted by the Pad_reset cell below.
    desk.deliver("X", true);
    click("Key2_nitro");
    desk.deliver("Tab", false);
    EXPECT_EQ(desk.bindings.of(Action::Nitro).keys[1], "");
    click("Pad_reset");
    desk.deliver("X", true);
    EXPECT_EQ(desk.bindings.of(Action::Reset).button, "X");

    // The capture is left open on purpose: closing the panel has to end it, or the next key
    // pressed would still be taken as a binding.
    click("Key2_brake");
    click("CloseDesktopSettings");
    EXPECT_FALSE(desk.capturing());
    EXPECT_FALSE(scene->find("DesktopSettings")->activeSelf());
}

TEST_F(DesktopPanel, AConflictMarksBothRowsUntilReset) {
    click("OpenDesktopSettings");
    click("Key2_nitro");
    // W is already Throttle's second key, so this makes the conflict.
    desk.deliver("W", false);
    EXPECT_EQ(message(), "Key W does both Throttle and Nitro.");
    const auto color = [this](const std::string& n) {
        return scene->find(n)->require<eng::Text>().color;
    };
    // Colours are compared with each other rather than with fixed values; Brake, which has no
    // conflict, serves as the unmarked row.
    EXPECT_EQ(color("Action_throttle"), color("Action_nitro"));
    EXPECT_NE(color("Action_throttle"), color("Action_brake"));
    // Only the cell holding W is marked, not Throttle's other key.
    EXPECT_NE(scene->find("Key2_throttle")->require<eng::Image>().color,
              scene->find("Key1_throttle")->require<eng::Image>().color);

    click("ResetControls");
    EXPECT_EQ(desk.bindings, eng::Bindings::defaults());
    EXPECT_EQ(color("Action_throttle"), color("Action_brake"));
    EXPECT_EQ(message(), "Controls back to the defaults.");
}

TEST_F(DesktopPanel, UiScaleReachesTheLayoutWithinItsRange) {
    click("OpenDesktopSettings");
    eng::GameObject* back = scene->find("CloseDesktopSettings");
    // Taken at 100 %, before any click, as the base for the shifts checked below.
    const eng::UiBox before = eng::ui::boxOf(*back);
    // The screens are laid out for the reference screen: the scale goes no larger, and
    // at either end the button that would go further is greyed out and the screen
    // says why.
    const auto interactable = [this](const char* name) {
        return scene->find(name)->require<eng::Button>().interactable;
    };
    const auto note = [this] { return scene->find("UiScaleNote")->require<eng::Text>().text; };
    EXPECT_FALSE(interactable("UiScaleUp"));
    EXPECT_TRUE(interactable("UiScaleDown"));
    EXPECT_EQ(note(), "Largest size");
    EXPECT_FALSE(scene->find("UiScaleUp")->require<eng::Button>().click());
    EXPECT_EQ(desk.display.uiScale, 100);
    click("UiScaleDown");
    EXPECT_EQ(desk.display.uiScale, 95);
    EXPECT_TRUE(interactable("UiScaleUp"));
    EXPECT_EQ(note(), "");
    // Steps of 5 from 95: 90, 85, 80, 75.
    for (int i = 0; i < 4; ++i) click("UiScaleDown");
    EXPECT_EQ(desk.display.uiScale, 75);
    EXPECT_FALSE(interactable("UiScaleDown"));
    EXPECT_FALSE(scene->find("UiScaleDown")->require<eng::Button>().click());
    EXPECT_EQ(note(), "Smallest size");
    EXPECT_FLOAT_EQ(rig.engine->uiScale(), 0.75f);
    EXPECT_EQ(scene->find("UiScaleValue")->require<eng::Text>().text, "75 %");
    // The canvas is the reference screen over the scale: the centred panel's button
    // keeps its place in the panel, which stays centred on the larger canvas.
    const eng::UiBox after = eng::ui::boxOf(*back);
    EXPECT_FLOAT_EQ(after.w, before.w);
    // At 0.75 the canvas is 1280 / 0.75 = 1706.67 wide, so a centred panel moves right by half the
    // extra 426.67, about 213.33. Vertically, 720 / 0.75 = 960 gives a shift of 120.
    EXPECT_NEAR(after.x - before.x, (1280.0f / 0.75f - 1280.0f) / 2, 0.01f);
    EXPECT_NEAR(after.y - before.y, (720.0f / 0.75f - 720.0f) / 2, 0.01f);
    EXPECT_NEAR(eng::ui::boxOf(*scene->find("MenuCanvas")).w, 1280.0f / 0.75f, 0.01f);

    click("FullscreenBtn");
    EXPECT_TRUE(desk.display.fullscreen);
    EXPECT_EQ(caption("FullscreenBtn"), "Full screen: ON");
    click("WindowSizeBtn");
    EXPECT_EQ(desk.display.width, 1600);
    click("WindowSizeBtn");
    click("WindowSizeBtn");
    // The size button cycles: a width of 0 stands for the desktop's size, and the click after it
    // wraps round to 1280.
    EXPECT_EQ(desk.display.width, 0) << "then the desktop's size";
    click("WindowSizeBtn");
    EXPECT_EQ(desk.display.width, 1280);
}

TEST_F(DesktopPanel, EveryActionHasARowInsideTheBoxClearOfTheButtonsAndTheMessage) {
    click("OpenDesktopSettings");
    EXPECT_EQ(scene->find("Action_camera")->require<eng::Text>().text, "Camera view");
    EXPECT_EQ(caption("Key1_camera"), "C");
    EXPECT_EQ(caption("Pad_camera"), "Back");
    // Gives the reset at the end of the test a binding to undo.
    click("Key2_camera");
    desk.deliver("V", false);
    EXPECT_EQ(desk.bindings.of(Action::Camera).keys[1], "V");

    const eng::UiBox box = eng::ui::boxOf(*scene->find("DesktopSettingsBox"));
    const eng::UiBox reset = eng::ui::boxOf(*scene->find("ResetControls"));
    const eng::UiBox note = eng::ui::boxOf(*scene->find("BindingsMessage"));
    const auto overlap = [](const eng::UiBox& a, const eng::UiBox& b) {
        // Strict comparisons, so boxes that only share an edge do not overlap.
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    };
    // Far above any row, so the first one passes the check against the row above.
    float lastBottom = -1e9f;
    for (std::size_t a = 0; a < eng::kActionCount; ++a) {
        // Object names are built from the action's id, so an action added to the enum is checked
        // here without editing the test.
        const std::string id(eng::actionId(static_cast<Action>(a)));
        SCOPED_TRACE(id);
        for (const std::string name : {"Action_", "Key1_", "Key2_", "Pad_"}) {
            const eng::UiBox b = eng::ui::boxOf(*scene->find(name + id));
            EXPECT_GE(b.x, box.x);
            EXPECT_LE(b.x + b.w, box.x + box.w);
            // Holds only if the rows run down the panel in enum order, with y growing downwards.
            EXPECT_GE(b.y, lastBottom) << name << " overlaps the row above";
            EXPECT_LE(b.y + b.h, box.y + box.h);
            EXPECT_FALSE(overlap(b, reset)) << name << " runs into the reset button";
            EXPECT_FALSE(overlap(b, note)) << name << " runs into the message";
        }
        lastBottom = eng::ui::boxOf(*scene->find("Key1_" + id)).y +
                     eng::ui::boxOf(*scene->find("Key1_" + id)).h;
    }
    EXPECT_LE(reset.y + reset.h, box.y + box.h);

    click("ResetControls");
    EXPECT_EQ(caption("Key2_camera"), "-");
}

}  // namespace
