/*
 * Builds the panel that edits the key and button bindings and the display preferences held by
 * eng::Desktop. One State, shared by the button callbacks, keeps raw pointers to the widgets and
 * the capture in progress. An edit takes one path: a callback changes desk->bindings or
 * desk->display, calls changed(), and refresh() then rewrites the captions and colours from the
 * desktop's data. A click on a binding cell goes through capture() first, and captured() later
 * gets the input's name and decides what it means. refresh() uses the widget pointers without
 * checks, so the builder calls it only after setting them all.
 */
#include "content/controls_panel.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/widgets.h"
#include "engine/bindings.h"
#include "engine/component.h"
#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene.h"
#include "engine/ui.h"

namespace content {

namespace {

const glm::vec4 kConflict{0.86f, 0.22f, 0.18f, 1.0f};
const glm::vec4 kWaiting{0.30f, 0.62f, 0.95f, 1.0f};
const glm::vec4 kCell{0.20f, 0.22f, 0.26f, 0.95f};
const glm::vec4 kDim{0.70f, 0.73f, 0.78f, 1.0f};

// Which binding a cell shows: key slot 0 or 1, or the controller button (2).
struct Cell {
    eng::Action action;
    int slot;
    // Not owned: the image and the caption belong to the cell's button in the scene.
    eng::Image* image = nullptr;
    eng::Text* caption = nullptr;
};

// Lives as long as some button callback holds a copy of its shared_ptr. The widgets it points to
// belong to the scene.
struct State {
    eng::Desktop* desk = nullptr;
    // Three cells an action, in slot order, so the controller cell of action 2 is at 2 * 3 + 2 =
    // 8. Callbacks hold these indices, so cells must not be removed or reordered.
    std::vector<Cell> cells;
    std::vector<eng::Text*> rowLabels;  // by action
    eng::Text* message = nullptr;
    eng::Text* fullscreen = nullptr;
    eng::Text* windowSize = nullptr;
    eng::Text* uiScale = nullptr;
    eng::Text* uiScaleNote = nullptr;
    eng::Button* uiScaleUp = nullptr;
    eng::Button* uiScaleDown = nullptr;
    std::optional<std::size_t> waiting;  // the cell a capture is for
    // Shown only while no capture is waiting and no bindings clash, since both outrank it in
    // refresh().
    std::string note;                    // the last change's outcome

    void refresh();
    void capture(std::size_t cell);
    void captured(std::size_t cell, const std::string& name, bool button);
};

// Drops a pending capture when the panel goes with its scene, so a key pressed
// later never reaches widgets that no longer exist.
class CaptureGuard : public eng::Component {
  public:
    eng::Desktop* desk = nullptr;
    void OnDestroy() override {
        if (desk) desk->endCapture();
    }
    // Hooked as well as OnDestroy, so hiding the panel ends a capture too, not only destroying it.
    void OnDisable() override {
        if (desk) desk->endCapture();
    }
};

// A dash marks an unbound cell, which would otherwise look blank.
std::string shown(const std::string& name) {
    return name.empty() ? "-" : name;
}

std::string sizeText(const eng::Desktop& d, int w, int h) {
    // A size of zero or less stands for the desktop's own size. With a 1920 x 1080 desktop, 0 x 0
    // reads "Desktop (1920 x 1080)"; while the desktop's width is unknown, the numbers are left
    // out.
    if (w <= 0 || h <= 0) {
        if (d.desktopSize.width > 0)
            return "Desktop (" + std::to_string(d.desktopSize.width) + " x " +
                   std::to_string(d.desktopSize.height) + ")";
        return "Desktop size";
    }
    return std::to_string(w) + " x " + std::to_string(h);
}

// Redraws everything from the desktop's data and keeps no copy of its own, so it can be called
// after any change, in any order.
void State::refresh() {
    const eng::Bindings& b = desk->bindings;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        Cell& c = cells[i];
        const eng::Binding& x = b.of(c.action);
        const std::string& name = c.slot < 2 ? x.keys[static_cast<std::size_t>(c.slot)] : x.button;
        // The action itself is among those the lookup returns, so only a count above one is a
        // clash. Empty names are left out, or all unbound cells would clash with each other.
        const bool clash = !name.empty() &&
                           (c.slot < 2 ? b.actionsOfKey(name) : b.actionsOfButton(name)).size() > 1;
        // An empty optional is unequal to every index, so this needs no separate test for a
        // waiting capture.
        if (waiting == i) {
            c.caption->text = c.slot < 2 ? "Press a key..." : "Press a button...";
            c.image->color = kWaiting;
        } else {
            c.caption->text = shown(name);
            c.image->color = clash ? kConflict : kCell;
        }
    }
    // The label's index is cast back to an action, so rowLabels must be filled in the order of the
    // enum's values, starting at zero.
    for (std::size_t a = 0; a < rowLabels.size(); ++a)
        rowLabels[a]->color = b.inConflict(static_cast<eng::Action>(a)) ? kConflict : colors::text;
    const std::vector<eng::Conflict> clashes = b.conflicts();
    // One line serves three purposes, by priority: the prompt of a waiting capture, then a clash,
    // then the outcome of the last change.
    if (waiting) {
        const Cell& c = cells[*waiting];
        message->text = std::string(c.slot < 2 ? "Press a key" : "Press a controller button") +
                        " for " + std::string(eng::actionLabel(c.action)) +
                        ". Escape cancels, Backspace clears.";
        message->color = colors::accent;
    } else if (!clashes.empty()) {
        const eng::Conflict& c = clashes.front();
        message->text = std::string(c.button ? "Button " : "Key ") + c.input + " does both " +
                        std::string(eng::actionLabel(c.first)) + " and " +
                        std::string(eng::actionLabel(c.second)) + ".";
        // Only the first clash is spelled out; with three of them the text ends in " (3 clashes)".
        if (clashes.size() > 1)
            message->text += " (" + std::to_string(clashes.size()) + " clashes)";
        message->color = kConflict;
    } else {
        message->text = note;
        message->color = kDim;
    }
    fullscreen->text = desk->display.fullscreen ? "Full screen: ON" : "Full screen: OFF";
    windowSize->text = sizeText(*desk, desk->display.width, desk->display.height);
    const int scale = desk->display.uiScale;
    uiScale->text = std::to_string(scale) + " %";
    // 100 % is the reference layout at the window's full size: a larger scale would
    // not leave the screens their room, so "+" stops there and says so.
    uiScaleUp->interactable = scale < eng::DisplayPrefs::kMaxUiScale;
    uiScaleDown->interactable = scale > eng::DisplayPrefs::kMinUiScale;
    uiScaleNote->text = scale >= eng::DisplayPrefs::kMaxUiScale   ? "Largest size"
                        : scale <= eng::DisplayPrefs::kMinUiScale ? "Smallest size"
                                                                  : "";
}

// Marks the cell as waiting and hands the desktop a callback; the binding itself changes only in
// captured().
void State::capture(std::size_t cell) {
    waiting = cell;
    // The callback holds a bare pointer to this State, so the capture must not outlast it.
    // CaptureGuard ends the capture when the panel is hidden or destroyed.
    desk->beginCapture(
        [this, cell](const std::string& name, bool button) { captured(cell, name, button); });
    refresh();
}

// The order of the tests matters. An empty name means nothing was chosen; Backspace is tested
// before the kind of input, so it clears controller cells too; then come a wrong kind of input and
// a reserved key. Whatever is left is bound.
void State::captured(std::size_t cell, const std::string& name, bool button) {
    waiting.reset();
    const Cell& c = cells[cell];
    const std::string what(eng::actionLabel(c.action));
    const bool keyCell = c.slot < 2;
    if (name.empty()) {
        note = "Unchanged.";
    } else if (!button && name == "Backspace") {
        // An empty name is the unbound state, which refresh() shows as a dash.
        if (keyCell)
            desk->bindings.setKey(c.action, c.slot, "");
        else
            desk->bindings.setButton(c.action, "");
        note = what + " cleared.";
        // Called only in the two branches that altered a binding; a refused or cancelled input
        // changes just the note.
        desk->changed();
    } else if (keyCell != !button) {
        // A controller button pressed for a key cell gives keyCell true and !button false; they
        // differ, so the input is refused. A key pressed for a controller cell differs the other
        // way round.
        note = keyCell ? "That one takes a key." : "That one takes a controller button.";
    } else if (keyCell && eng::reservedKey(name)) {
        note = name + " belongs to the menus; pick another key.";
    } else {
        // An input that another action already uses is accepted here; refresh() then marks the
        // clash instead of the change being refused.
        if (keyCell)
            desk->bindings.setKey(c.action, c.slot, name);
        else
            desk->bindings.setButton(c.action, name);
        note = what + ": " + name + ".";
        desk->changed();
    }
    refresh();
}

// The caption widgets::button() puts on a button.
eng::Text& captionOf(eng::Scene& /*s*/, eng::GameObject& b) {
    // Looks at direct children only and takes the first text. Throwing makes a changed button
    // layout show up while the panel is built, not as a null pointer in refresh().
    for (eng::GameObject* c : b.children())
        if (eng::Text* t = c->get<eng::Text>()) return *t;
    throw std::logic_error("the button \"" + b.name() + "\" has no caption");
}

}  // namespace

void buildControlsPanel(eng::Scene& s, eng::GameObject& settingScr) {
    eng::Desktop* desk = s.engine().desktop();
    if (!desk) return;
    auto st = std::make_shared<State>();
    st->desk = desk;

    eng::GameObject* canvasObj = &settingScr;
    // Climbs from the settings screen itself to the nearest canvas, so the panel can cover the
    // whole canvas and not just that screen's area. With no canvas above, the settings screen
    // stays the parent.
    for (eng::GameObject* p = &settingScr; p; p = p->parent())
        if (p->get<eng::Canvas>()) {
            canvasObj = p;
            break;
        }
    eng::GameObject& root = fullPanel(s, "DesktopSettings", *canvasObj, colors::shade);
    root.add<CaptureGuard>().desk = desk;
    root.setActive(false);
    eng::GameObject& box = panel(s, "DesktopSettingsBox", root, {{0.5f, 0.5f}, {0, 0}, {1200, 660}},
                                 {0.09f, 0.10f, 0.12f, 1.0f});

    textOf(label(s, "DesktopSettingsTitle", box, "CONTROLS & DISPLAY",
                 {{0.5f, 0.0f}, {0, 44}, {1000, 60}}, 44.0f, colors::accent))
        .shrinkToFit = true;

    // Controls: one row an action, its two keys and its controller button.
    constexpr float kTop = 150.0f;
    constexpr float kRow = 45.0f;  // nine rows above the reset button
    // Columns are 170 apart and cells 160 wide, which leaves a gap of 10.
    const float colX[] = {330.0f, 500.0f, 670.0f};
    label(s, "ControlsHeading", box, "Controls", {{0, 0}, {150, 100}, {260, 40}}, 30.0f,
          colors::accent);
    const char* heads[] = {"Key", "Other key", "Controller"};
    for (int i = 0; i < 3; ++i)
        label(s, std::string("ControlsColumn") + std::to_string(i), box, heads[i],
              {{0, 0}, {colX[i], 110}, {160, 30}}, 22.0f, kDim);
    for (std::size_t a = 0; a < eng::kActionCount; ++a) {
        const auto action = static_cast<eng::Action>(a);
        const std::string id(eng::actionId(action));
        const float y = kTop + kRow * static_cast<float>(a);
        eng::GameObject& l = label(s, "Action_" + id, box, std::string(eng::actionLabel(action)),
                                   {{0, 0}, {150, y}, {240, 44}}, 26.0f);
        l.require<eng::Text>().align = eng::Text::Align::Left;
        st->rowLabels.push_back(l.get<eng::Text>());
        const std::string names[] = {"Key1_" + id, "Key2_" + id, "Pad_" + id};
        for (int slot = 0; slot < 3; ++slot) {
            // Read before the push_back below, so it is the index this cell is about to get. The
            // callback keeps the index because a reference into the vector would dangle once it
            // grows.
            const std::size_t cell = st->cells.size();
            eng::GameObject& b = button(
                s, names[slot], box, "-", {{0, 0}, {colX[slot], y}, {160, 42}},
                [st, cell] { st->capture(cell); }, kCell);
            eng::Text& cap = captionOf(s, b);
            cap.fontSize = 22.0f;
            st->cells.push_back({action, slot, b.get<eng::Image>(), &cap});
        }
    }
    // With nine rows this is 150 + 45 * 9 = 555, so the message is centred at 571 inside the box's
    // height of 660.
    const float below = kTop + kRow * static_cast<float>(eng::kActionCount);
    // The message has the width of the controls' table under its last row; the
    // buttons are in the display column, clear of it.
    eng::GameObject& msg =
        label(s, "BindingsMessage", box, "", {{0, 0}, {420, below + 16}, {760, 36}}, 22.0f, kDim);
    st->message = &msg.require<eng::Text>();
    st->message->shrinkToFit = true;
    button(
        s, "ResetControls", box, "RESET CONTROLS", {{0, 0}, {960, 480}, {320, 56}},
        [st] {
            // The capture is dropped before the bindings are replaced, so a pending one cannot
            // write into the fresh defaults.
            st->desk->cancelCapture();
            st->desk->bindings = eng::Bindings::defaults();
            st->note = "Controls back to the defaults.";
            st->desk->changed();
            st->refresh();
        },
        colors::buttonDark);

    // Display: full screen, window size, UI scale.
    const float dx = 960.0f;
    label(s, "DisplayHeading", box, "Display", {{0, 0}, {dx, 100}, {300, 40}}, 30.0f,
          colors::accent);
    eng::GameObject& fs = button(
        s, "FullscreenBtn", box, "Full screen", {{0, 0}, {dx, 170}, {320, 56}},
        [st] {
            st->desk->display.fullscreen = !st->desk->display.fullscreen;
            st->desk->changed();
            st->refresh();
        },
        colors::buttonDark);
    // The caption given above is a placeholder; refresh() replaces it with the ON or OFF text.
    st->fullscreen = &captionOf(s, fs);
    label(s, "WindowSizeLabel", box, "Window size", {{0, 0}, {dx, 235}, {320, 30}}, 22.0f, kDim);
    eng::GameObject& ws = button(
        s, "WindowSizeBtn", box, "1280 x 720", {{0, 0}, {dx, 280}, {320, 56}},
        [st] {
            eng::DisplayPrefs& d = st->desk->display;
            const auto& sizes = eng::windowSizes();
            // Steps to the size after the current one and wraps: in a list of four, index 3 leads
            // to (3 + 1) % 4 = 0. A current size not in the list leaves next at 0, the first
            // entry. The list must not be empty.
            std::size_t next = 0;
            for (std::size_t i = 0; i < sizes.size(); ++i)
                if (sizes[i].width == std::max(d.width, 0) &&
                    sizes[i].height == std::max(d.height, 0))
                    next = (i + 1) % sizes.size();
            d.width = sizes[next].width;
            d.height = sizes[next].height;
            st->desk->changed();
            st->refresh();
        },
        colors::buttonDark);
    st->windowSize = &captionOf(s, ws);
    label(s, "UiScaleLabel", box, "UI scale", {{0, 0}, {dx, 345}, {320, 30}}, 22.0f, kDim);
    const auto step = [st](int by) {
        eng::DisplayPrefs& d = st->desk->display;
        // Clamping lets a value off the grid of fives still reach the limit: 98 + 5 = 103 becomes
        // 100.
        const int want = std::clamp(d.uiScale + by, eng::DisplayPrefs::kMinUiScale,
                                    eng::DisplayPrefs::kMaxUiScale);
        if (want == d.uiScale) return;  // the button is greyed out at the end of the range
        d.uiScale = want;
        st->desk->changed();
        st->refresh();
    };
    st->uiScaleDown = button(
                          s, "UiScaleDown", box, "-", {{0, 0}, {dx - 120, 390}, {80, 56}},
                          [step] { step(-5); }, colors::buttonDark)
                          .get<eng::Button>();
    st->uiScale = label(s, "UiScaleValue", box, "100 %", {{0, 0}, {dx, 390}, {140, 56}}, 30.0f)
                      .get<eng::Text>();
    st->uiScaleUp = button(
                        s, "UiScaleUp", box, "+", {{0, 0}, {dx + 120, 390}, {80, 56}},
                        [step] { step(5); }, colors::buttonDark)
                        .get<eng::Button>();
    // Says why a greyed-out end of the range does nothing.
    st->uiScaleNote = label(s, "UiScaleNote", box, "", {{0, 0}, {dx, 432}, {320, 26}}, 18.0f, kDim)
                          .get<eng::Text>();

    button(s, "CloseDesktopSettings", box, "BACK", {{0, 0}, {dx, 600}, {320, 64}}, [st, &root] {
        // Cancelled explicitly before hiding, while the panel and its widgets are still active.
        st->desk->cancelCapture();
        root.setActive(false);
    });

    // Into the settings screen's desktop column where it has one, else its corner.
    eng::GameObject* area = s.find(settingScr.name() + "/DesktopArea");
    // In the desktop column the opener sits below the summary line; without one it is smaller and
    // hangs from the top right corner.
    const Place opener = area ? Place{{0.5f, 0.5f}, {0, -40}, {480, 72}}
                              : Place{{1.0f, 0.0f}, {-190, 50}, {330, 56}};
    if (area)
        label(s, "DesktopSummary", *area, "Keys, controller, full screen, window size and UI scale",
              {{0.5f, 0.5f}, {0, 30}, {560, 40}}, 20.0f, kDim);
    button(
        s, "OpenDesktopSettings", area ? *area : settingScr, "CONTROLS & DISPLAY", opener,
        [st, &root] {
            // The outcome of an earlier visit would mislead on reopening, so the note is emptied
            // before refresh() shows it.
            st->note.clear();
            root.setActive(true);
            st->refresh();
        },
        colors::buttonDark);
    st->refresh();
}

}  // namespace content
