#pragma once
// The UI widget model: retained widgets that are components on scene objects, so
// switching an object on or off shows or hides it. Layout is by anchors on a canvas
// of at least 1280x720 reference units, widened or heightened to the window's shape
// so that anchors 0 and 1 are the window's own edges, and scaled to the window by the
// renderer. This file is the model only: the renderer draws it, the runners feed it
// pointer and key input.

#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"

namespace eng {

class Scene;

constexpr float kUiReferenceWidth = 1280.0f;
constexpr float kUiReferenceHeight = 720.0f;

// The canvas the UI lays out on in a view of `viewW` x `viewH` pixels: the reference
// screen over the UI scale, grown along the view's longer side to the view's shape
// (a 4:3 window gets a taller canvas, a 21:9 one a wider canvas), so it fills the
// view with no bars and the reference screen always fits inside it. A view without
// a size gets the reference screen's shape.
glm::vec2 uiCanvasFor(float uiScale, int viewW, int viewH);

// How a canvas is drawn in a view: pixels per reference unit, and where its top-left
// corner lands (uniform scale, centred; no offset when the shapes agree).
struct UiFit {
    float scale = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    glm::vec2 toCanvas(glm::vec2 px) const {
        return {(px.x - offsetX) / scale, (px.y - offsetY) / scale};
    }
};
UiFit uiFitFor(glm::vec2 canvas, float viewW, float viewH);

// A rectangle in reference units, origin top-left, y down.
struct UiBox {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(glm::vec2 p) const { return p.x >= x && p.y >= y && p.x < x + w && p.y < y + h; }
};

// Where a widget sits: anchors are fractions of the parent's box (0,0 top-left,
// 1,1 bottom-right); offsets are reference units added to the anchored corners.
class UiRect : public Component {
  public:
    glm::vec2 anchorMin{0.5f, 0.5f};
    glm::vec2 anchorMax{0.5f, 0.5f};
    glm::vec2 offsetMin{-50.0f, -15.0f};
    glm::vec2 offsetMax{50.0f, 15.0f};

    // Convenience: a fixed-size box centred on an anchor point.
    void place(glm::vec2 anchor, glm::vec2 centreOffset, glm::vec2 size);
    // Stretch over the whole parent, inset by `margin`.
    void fill(float margin = 0.0f);

    // The box in reference units, through the parents' rects (the canvas is the
    // whole reference screen).
    UiBox box() const;
};

// Root of a UI tree. While its drawing is disabled (the component switched off)
// nothing under it is drawn or receives pointer input, but the objects stay active.
class Canvas : public Component {
  public:
    int sortOrder = 0;  // higher draws on top
};

class Text : public Component {
  public:
    enum class Align { Left, Center, Right };
    std::string text;
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    float fontSize = 28.0f;  // reference units
    Align align = Align::Center;
    bool bold = false;
    // Drawn smaller when its longest line would run out of its box (titles, captions,
    // messages of changing length); otherwise text may spill over its box's sides.
    bool shrinkToFit = false;
};

class Image : public Component {
  public:
    enum class Fill { None, Horizontal, Vertical, Radial };
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    float fillAmount = 1.0f;  // 0..1 of the image drawn, for Fill != None
    Fill fill = Fill::None;
    std::string sprite;  // name of a generated picture; empty = flat colour
    // Name of a camera's render target ("map") shown in the image, tinted by `color`
    // and masked by the corner radius; empty = none.
    std::string renderTexture;
    float cornerRadius = 0.0f;
    bool raycastTarget = true;  // blocks pointer input to what lies below
};

class Button : public Component {
  public:
    bool interactable = true;
    std::function<void()> onClick;
    std::function<void()> onPointerDown;  // e.g. the nitro button's press
    std::function<void()> onPointerUp;    // ... and its release

    bool pressed() const { return pressed_; }
    // Delivers a click to the handler if the button is active and interactable;
    // returns whether it was delivered.
    bool click();
    bool pointerDown();
    bool pointerUp();
    bool canReceive() const;
    // Drawn with the focus outline: set by ui::UiFocus on the one button it marks.
    bool focused() const { return focused_; }
    void setFocused(bool on) { focused_ = on; }

  private:
    bool pressed_ = false;
    bool focused_ = false;
};

class Slider : public Component {
  public:
    float minValue = 0.0f;
    float maxValue = 1.0f;
    bool wholeNumbers = false;
    std::function<void(float)> onValueChanged;

    float value() const { return value_; }
    // Clamps (and rounds, for whole numbers), stores, and calls onValueChanged
    // when the value changed.
    void setValue(float v);
    // Stores without calling the handler (scene set-up).
    void setValueWithoutNotify(float v);

  private:
    float normalise(float v) const;
    float value_ = 0.0f;
};

class TextEntry : public Component {
  public:
    std::string text;
    std::size_t characterLimit = 0;  // 0 = no limit; counted in characters (UTF-8)
    std::string placeholder;
    std::function<void(const std::string&)> onValueChanged;
    std::function<void(const std::string&)> onEndEdit;

    bool focused = false;
    // Replaces the text (cut to the limit), as typing it would, then ends the edit.
    void type(const std::string& s);
    void insert(const std::string& s);  // at the end, respecting the limit
    void backspace();
    void endEdit();

    // Switching the entry off drops the keyboard focus (no end-of-edit call).
    void OnDisable() override { focused = false; }
};

// A small animator: named boolean parameters that drive widget animations.
class Animator : public Component {
  public:
    void setBool(const std::string& name, bool v) { params_[name] = v; }
    bool getBool(const std::string& name) const {
        auto it = params_.find(name);
        return it != params_.end() && it->second;
    }
    const std::map<std::string, bool>& params() const { return params_; }

  private:
    std::map<std::string, bool> params_;
};

namespace ui {

// The canvas an object's widget belongs to (its nearest ancestor with a Canvas).
Canvas* canvasOf(const GameObject& o);
// True when the widget is active in the scene and its canvas is drawing.
bool visible(const GameObject& o);

// Widgets in draw order: canvases by sort order, then depth-first, parents before
// children, earlier siblings below later ones.
std::vector<GameObject*> drawOrder(const Scene& scene);

// The top-most visible raycast target under `p` (reference units), or null.
GameObject* hitTest(const Scene& scene, glm::vec2 p);
// The button that a press at `p` reaches: the hit object's own button or its
// nearest ancestor's, if visible and interactable.
Button* buttonAt(const Scene& scene, glm::vec2 p);

// The box an object occupies: its own rect's, or else its parent's (the whole
// reference screen at a canvas without a rect, or with no rect above at all).
UiBox boxOf(const GameObject& o);
// Number of characters (UTF-8 code points) in `s`; a malformed byte counts as one.
std::size_t utf8Length(std::string_view s);

// The text entry that has the keyboard focus: active, enabled and visible; or null.
TextEntry* focusedEntry(const Scene& scene);
// Keyboard input for the focused entry; nothing happens when none has the focus.
void typeText(Scene& scene, const std::string& s);  // appended, within the limit
void backspace(Scene& scene);
void submit(Scene& scene);  // ends the edit (onEndEdit, focus dropped)

// Turns pointer input (reference units) into widget calls. A press on a button
// presses it and remembers it; the release always reaches that button, and clicks
// it when the pointer is still over it. A press on a slider sets it from the x
// position within its box and drags it with moves until the release. A press on a
// text entry gives it the focus; a press anywhere else ends the focused entry's edit.
class PointerRouter {
  public:
    void down(Scene& scene, glm::vec2 p);
    void up(Scene& scene, glm::vec2 p);
    void move(Scene& scene, glm::vec2 p);

    // Keyboard input, as the free functions above.
    void typeText(Scene& scene, const std::string& s) { ui::typeText(scene, s); }
    void backspace(Scene& scene) { ui::backspace(scene); }
    void submit(Scene& scene) { ui::submit(scene); }

    // The button held down, or null (also after the scene it was in has gone).
    Button* heldButton(const Scene& scene) const;

  private:
    bool sameScene(const Scene& scene) const;
    const Scene* scene_ = nullptr;
    uint64_t sceneSerial_ = 0;
    Button* held_ = nullptr;
    Slider* dragging_ = nullptr;
};

// ---- focus navigation (game controller, keyboard) --------------------------

enum class Direction { Up, Down, Left, Right };

// The buttons focus navigation can reach, in reading order (top to bottom, then left
// to right): active, interactable, visible buttons that a press at their centre would
// reach (nothing drawn over them takes it), all in the top-most canvas that has any.
std::vector<Button*> focusableButtons(const Scene& scene);

// A focus that moves between the focusable buttons and presses them. It starts
// hidden; the first navigation input (a move, Tab, a press) only reveals it, on the
// button it had or else the first in reading order, so nothing unseen is ever pressed.
// Arrows go to the nearest button whose centre lies that way, beyond the focused
// button's own edge (nearest: distance along the direction plus twice the distance
// across it), and stop at the edge of the layout: with nothing that way the focus
// stays put. Tab order wraps around. Pointer use hides the focus again.
class UiFocus {
  public:
    void move(Scene& scene, Direction d);
    // Tab: the next button in reading order (the previous one with `backwards`).
    void step(Scene& scene, bool backwards = false);
    // Activates the focused button the way a click does (press, release, click).
    // False when the focus was hidden (now revealed) or there is nothing to press.
    bool press(Scene& scene);
    void reveal() { shown_ = true; }
    void hide() { shown_ = false; }
    bool shown() const { return shown_; }

    // The focused button: the remembered one while it is still focusable, else the
    // first focusable one; null while hidden or when there is none.
    Button* current(Scene& scene);
    // Keeps Button::focused on the current button alone, for drawing; with `allowed`
    // false (navigation is off, e.g. while racing) no button is marked.
    void mark(Scene& scene, bool allowed);

  private:
    bool sameScene(const Scene& scene) const;
    void remember(Scene& scene, Button* b);
    const Scene* scene_ = nullptr;
    uint64_t sceneSerial_ = 0;
    Button* focus_ = nullptr;   // valid only while sameScene()
    Button* marked_ = nullptr;  // the button whose flag is set, same rule
    bool shown_ = false;
};

}  // namespace ui

}  // namespace eng
