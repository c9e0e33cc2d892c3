/*
 * Lays out widgets, finds the one under a point, and turns pointer, keyboard and focus input into
 * handler calls. Boxes are worked out on demand from the anchors up the parent chain, while
 * drawOrder() gives the painting order that hit tests walk backwards, so what is drawn last is hit
 * first. Pointer and focus input end in the same Button methods, which check canReceive()
 * themselves. Widget methods that change state store it before they call a handler. PointerRouter
 * and UiFocus keep raw widget pointers between calls, valid only while both the scene's address
 * and the engine's scenesLoaded() match the stored ones.
 */
#include "engine/ui.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "engine/audio.h"
#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace eng {

namespace {

// The whole canvas: the reference screen at a UI scale of 1, larger or smaller with it.
UiBox screenOf(const GameObject& o) {
    const Engine& e = o.scene().engine();
    return {0.0f, 0.0f, e.uiCanvasWidth(), e.uiCanvasHeight()};
}

// Each edge is a fraction of the parent's size plus an offset, so equal anchors leave the size to
// the offsets alone. A default UiRect in a 1280x720 parent gets x = 640 - 50 = 590, y = 360 - 15 =
// 345, w = 100, h = 30. Offsets that cross give a negative size, and such a box contains no point.
UiBox anchored(const UiRect& r, const UiBox& parent) {
    const float x0 = parent.x + r.anchorMin.x * parent.w + r.offsetMin.x;
    const float y0 = parent.y + r.anchorMin.y * parent.h + r.offsetMin.y;
    const float x1 = parent.x + r.anchorMax.x * parent.w + r.offsetMax.x;
    const float y1 = parent.y + r.anchorMax.y * parent.h + r.offsetMax.y;
    return {x0, y0, x1 - x0, y1 - y0};
}

// The box the object's own rect is laid out in.
UiBox parentBox(const GameObject& o) {
    // Ancestors with neither a rect nor a canvas are skipped. The rect is tested first, so a
    // canvas object that has a UiRect is laid out by that rect and not as the whole screen.
    for (const GameObject* p = o.parent(); p; p = p->parent()) {
        if (const UiRect* r = p->get<UiRect>()) return anchored(*r, parentBox(*p));
        if (p->get<Canvas>()) return screenOf(o);
    }
    return screenOf(o);
}

bool hasEnabled(const Component* c) {
    return c && c->enabled();
}

// An image with raycastTarget off does not settle the answer: an enabled button, slider or text
// entry on the same object still makes it a target.
bool isRaycastTarget(const GameObject& o) {
    for (const auto& c : o.components()) {
        if (!c->enabled()) continue;
        if (const auto* img = dynamic_cast<const Image*>(c.get())) {
            if (img->raycastTarget) return true;
        } else if (dynamic_cast<const Button*>(c.get()) || dynamic_cast<const Slider*>(c.get()) ||
                   dynamic_cast<const TextEntry*>(c.get())) {
            return true;
        }
    }
    return false;
}

// Runs a widget's handler under the scene's guard, on a copy, so a handler that
// replaces itself (or fails) cannot pull the function out from under the call.
void call(const Component& c, const char* where, const std::function<void()>& fn) {
    if (!fn) return;
    std::function<void()> copy = fn;
    c.scene().guard(&c, where, copy);
}

// decay_t keeps `arg` out of template deduction, so Arg comes from the handler's signature alone;
// otherwise a handler taking const std::string& and a plain string argument would deduce different
// types.
template <class Arg>
void call(const Component& c, const char* where, const std::function<void(Arg)>& fn,
          const std::decay_t<Arg>& arg) {
    if (!fn) return;
    std::function<void(Arg)> copy = fn;
    c.scene().guard(&c, where, [&copy, &arg] { copy(arg); });
}

// Length in bytes of the code point that starts at s[i]: the lead byte's length,
// cut short where the continuation bytes stop; a stray byte stands alone.
std::size_t codePointBytes(std::string_view s, std::size_t i) {
    // Needs i < s.size(). The result is at least 1, which is what makes the loops that step by it
    // finish. For the bytes E2 82 41 the lead asks for three, but 41 is no continuation byte, so
    // the length is 2.
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    if ((lead & 0xE0u) == 0xC0u)
        n = 2;
    else if ((lead & 0xF0u) == 0xE0u)
        n = 3;
    else if ((lead & 0xF8u) == 0xF0u)
        n = 4;
    std::size_t len = 1;
    while (len < n && i + len < s.size() &&
           (static_cast<unsigned char>(s[i + len]) & 0xC0u) == 0x80u)
        ++len;
    return len;
}

// The first `count` code points of `s`.
std::string_view firstCodePoints(std::string_view s, std::size_t count) {
    // Cuts only between code points and returns a view into `s`, so the caller's string must
    // outlive the result. A `count` beyond the end gives the whole string.
    std::size_t i = 0;
    for (std::size_t k = 0; k < count && i < s.size(); ++k) i += codePointBytes(s, i);
    return s.substr(0, i);
}

}  // namespace

// ---- layout ---------------------------------------------------------------

glm::vec2 uiCanvasFor(float uiScale, int viewW, int viewH) {
    // A zero, negative or NaN scale counts as 1. At scale 1 a 1024x768 view has aspect 1.333,
    // below 1.778, so the width stays 1280 and the height becomes 1280 / 1.333 = 960. At scale 2
    // the base shrinks to 640x360, which makes widgets look twice as large.
    const float scale = uiScale > 0.0f ? uiScale : 1.0f;
    const glm::vec2 base{kUiReferenceWidth / scale, kUiReferenceHeight / scale};
    if (viewW <= 0 || viewH <= 0) return base;
    const float aspect = static_cast<float>(viewW) / static_cast<float>(viewH);
    if (aspect >= base.x / base.y) return {base.y * aspect, base.y};
    return {base.x, base.x / aspect};
}

// The smaller ratio wins so the whole canvas fits, and the spare space is split evenly: a 1280x720
// canvas in a 1280x800 view gets scale 1 and offsetY 40. Empty sizes return the default fit, whose
// scale of 1 keeps toCanvas() from dividing by zero.
UiFit uiFitFor(glm::vec2 canvas, float viewW, float viewH) {
    UiFit f;
    if (canvas.x <= 0.0f || canvas.y <= 0.0f || viewW <= 0.0f || viewH <= 0.0f) return f;
    f.scale = std::min(viewW / canvas.x, viewH / canvas.y);
    f.offsetX = (viewW - canvas.x * f.scale) * 0.5f;
    f.offsetY = (viewH - canvas.y * f.scale) * 0.5f;
    return f;
}

// With both anchors on one point the box keeps its size when the parent changes. A centreOffset of
// (0, 100) and a size of 200x50 give offsets (-100, 75) and (100, 125).
void UiRect::place(glm::vec2 anchor, glm::vec2 centreOffset, glm::vec2 size) {
    anchorMin = anchor;
    anchorMax = anchor;
    offsetMin = centreOffset - size * 0.5f;
    offsetMax = centreOffset + size * 0.5f;
}

void UiRect::fill(float margin) {
    anchorMin = {0.0f, 0.0f};
    anchorMax = {1.0f, 1.0f};
    offsetMin = {margin, margin};
    // Offsets are added to the anchored corner, so the bottom-right inset has to be negative. A
    // margin of 10 in a 1280x720 parent gives a 1260x700 box at (10, 10).
    offsetMax = {-margin, -margin};
}

// Nothing is cached: the parent chain is walked on each call, so a changed anchor, offset or
// parent counts at once.
UiBox UiRect::box() const {
    return anchored(*this, parentBox(gameObject()));
}

// ---- button ---------------------------------------------------------------

bool Button::canReceive() const {
    return isActiveAndEnabled() && interactable && ui::visible(gameObject());
}

// A button without a handler still returns true, but makes no click sound.
bool Button::click() {
    if (!canReceive()) return false;
    if (onClick) playUiClick(scene());
    call(*this, "onClick", onClick);
    return true;
}

bool Button::pointerDown() {
    if (!canReceive()) return false;
    // Set before the handler runs, so pressed() is already true inside onPointerDown.
    pressed_ = true;
    call(*this, "onPointerDown", onPointerDown);
    return true;
}

bool Button::pointerUp() {
    // A press that was taken is always released, whatever happened to the button
    // meanwhile: the nitro stops when the finger lifts.
    if (!pressed_ && !canReceive()) return false;
    // A button that can receive input gets here even if it was not pressed, so onPointerUp may run
    // without an onPointerDown before it.
    pressed_ = false;
    call(*this, "onPointerUp", onPointerUp);
    return true;
}

// ---- slider ---------------------------------------------------------------

float Slider::normalise(float v) const {
    // std::clamp requires lo <= hi; ordering the ends here lets a slider have minValue above
    // maxValue.
    const float lo = std::min(minValue, maxValue);
    const float hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    return wholeNumbers ? std::round(v) : v;
}

void Slider::setValue(float v) {
    // NaN compares unequal to everything, so it would get past the equality test below, be stored
    // and be reported on each call.
    if (std::isnan(v)) return;
    const float n = normalise(v);
    // The comparison uses the normalised value: on a whole-number slider at 3, dragging from 3.2
    // to 3.4 rounds to 3 both times and calls nothing.
    if (n == value_) return;
    value_ = n;
    call(*this, "onValueChanged", onValueChanged, value_);
}

void Slider::setValueWithoutNotify(float v) {
    if (std::isnan(v)) return;
    value_ = normalise(v);
}

// ---- text entry -----------------------------------------------------------

void TextEntry::type(const std::string& s) {
    const std::string cut(characterLimit ? firstCodePoints(s, characterLimit)
                                         : std::string_view(s));
    // onValueChanged runs only when the cut text differs, while endEdit() below runs either way,
    // so onEndEdit is reported even for unchanged text.
    if (cut != text) {
        text = cut;
        call(*this, "onValueChanged", onValueChanged, text);
    }
    endEdit();
}

void TextEntry::insert(const std::string& s) {
    std::string_view add(s);
    if (characterLimit) {
        // The limit counts code points, not bytes: with a limit of 5 and 3 present, only the first
        // 2 of the new ones are added. Testing `have` first matters because the subtraction is
        // unsigned and would wrap to a huge count if the text were already over the limit.
        const std::size_t have = ui::utf8Length(text);
        add =
            have >= characterLimit ? std::string_view() : firstCodePoints(s, characterLimit - have);
    }
    if (add.empty()) return;
    text += add;
    call(*this, "onValueChanged", onValueChanged, text);
}

void TextEntry::backspace() {
    if (text.empty()) return;
    // A character's length is read from its first byte, so the walk starts at the front and `last`
    // ends on the start of the final code point. For the bytes 61 C3 A9 it ends at 1, and erasing
    // from there removes both bytes of the last character.
    std::size_t last = 0;
    for (std::size_t i = 0; i < text.size(); i += codePointBytes(text, i)) last = i;
    text.erase(last);
    call(*this, "onValueChanged", onValueChanged, text);
}

void TextEntry::endEdit() {
    // Cleared before the handler, so an onEndEdit that sets the focus again keeps it.
    focused = false;
    call(*this, "onEndEdit", onEndEdit, text);
}

// ---- queries --------------------------------------------------------------

namespace ui {

std::size_t utf8Length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += codePointBytes(s, i)) ++n;
    return n;
}

UiBox boxOf(const GameObject& o) {
    if (const UiRect* r = o.get<UiRect>()) return r->box();
    return parentBox(o);
}

Canvas* canvasOf(const GameObject& o) {
    for (const GameObject* p = &o; p; p = p->parent())
        if (Canvas* c = p->get<Canvas>()) return c;
    return nullptr;
}

// Checks each canvas up to the root, not just the nearest, so one switched-off outer canvas hides
// the nested ones too. An active object with no canvas above it counts as visible.
bool visible(const GameObject& o) {
    if (!o.activeInHierarchy()) return false;
    for (const GameObject* p = &o; p; p = p->parent())
        for (const auto& c : p->components())
            if (dynamic_cast<const Canvas*>(c.get()) && !c->enabled()) return false;
    return true;
}

std::vector<GameObject*> drawOrder(const Scene& scene) {
    // Root canvases: a canvas nested under another one draws in its parent's order.
    std::vector<std::pair<int, GameObject*>> roots;
    for (const auto& o : scene.objects()) {
        Canvas* c = o->get<Canvas>();
        if (c && !(o->parent() && canvasOf(*o->parent())))
            roots.emplace_back(c->sortOrder, o.get());
    }
    // The stable sort keeps canvases of equal sortOrder in the scene's object order.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<GameObject*> out;
    std::vector<GameObject*> stack;
    for (const auto& root : roots) {
        stack.push_back(root.second);
        while (!stack.empty()) {
            GameObject* o = stack.back();
            stack.pop_back();
            out.push_back(o);
            const auto& ch = o->children();
            // The stack pops the last entry first, so children are pushed in reverse to come out
            // in sibling order. For P with children A and B, where A has child C, the result is P,
            // A, C, B. Hidden and inactive objects are listed as well; callers filter them.
            for (auto it = ch.rbegin(); it != ch.rend(); ++it) stack.push_back(*it);
        }
    }
    return out;
}

GameObject* hitTest(const Scene& scene, glm::vec2 p) {
    const std::vector<GameObject*> order = drawOrder(scene);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        GameObject* o = *it;
        if (isRaycastTarget(*o) && visible(*o) && boxOf(*o).contains(p)) return o;
    }
    return nullptr;
}

Button* buttonAt(const Scene& scene, glm::vec2 p) {
    for (const GameObject* o = hitTest(scene, p); o; o = o->parent()) {
        Button* b = o->get<Button>();
        // The nearest enabled button decides. If it cannot receive input the result is null rather
        // than a button further up, whereas a button component that is switched off is passed
        // over.
        if (hasEnabled(b)) return b->canReceive() ? b : nullptr;
    }
    return nullptr;
}

// Hiding a canvas leaves the `focused` flag of its entries set, so visibility is tested here to
// keep keys from reaching text that is not shown.
TextEntry* focusedEntry(const Scene& scene) {
    for (TextEntry* e : scene.findObjectsOfType<TextEntry>())
        if (e->focused && visible(e->gameObject())) return e;
    return nullptr;
}

void typeText(Scene& scene, const std::string& s) {
    if (TextEntry* e = focusedEntry(scene)) e->insert(s);
}

void backspace(Scene& scene) {
    if (TextEntry* e = focusedEntry(scene)) e->backspace();
}

void submit(Scene& scene) {
    if (TextEntry* e = focusedEntry(scene)) e->endEdit();
}

// ---- pointer router -------------------------------------------------------

namespace {

void slideTo(Slider& s, float x) {
    const UiBox b = boxOf(s.gameObject());
    // With a box at x = 100 and w = 200, a pointer at 150 gives t = 0.25, which is 2.5 on a 0 to
    // 10 slider. Positions outside the box stop at the ends, and a box without width gives
    // minValue.
    const float t = b.w > 0.0f ? std::clamp((x - b.x) / b.w, 0.0f, 1.0f) : 0.0f;
    s.setValue(s.minValue + t * (s.maxValue - s.minValue));
}

bool usable(const Component* c) {
    return c && c->isActiveAndEnabled() && visible(c->gameObject());
}

}  // namespace

// The address alone is not enough, since a new scene may be allocated where the old one was; the
// load count tells the two apart.
bool PointerRouter::sameScene(const Scene& scene) const {
    return scene_ == &scene && sceneSerial_ == scene.engine().scenesLoaded();
}

Button* PointerRouter::heldButton(const Scene& scene) const {
    return sameScene(scene) ? held_ : nullptr;
}

void PointerRouter::down(Scene& scene, glm::vec2 p) {
    if (!sameScene(scene)) {
        // These point into another scene, so they are dropped without a call to the widgets.
        held_ = nullptr;
        dragging_ = nullptr;
    } else if (Button* prev = held_) {
        // One pointer: a press whose release never came is released now, so a
        // held button cannot stick.
        held_ = nullptr;
        prev->pointerUp();
    }
    dragging_ = nullptr;
    scene_ = &scene;
    sceneSerial_ = scene.engine().scenesLoaded();

    // The nearest widget that takes presses, from the hit object up.
    Button* button = nullptr;
    Slider* slider = nullptr;
    TextEntry* entry = nullptr;
    for (const GameObject* o = hitTest(scene, p); o; o = o->parent()) {
        // Only the component's own switch is tested, so a button that is not interactable still
        // ends the climb and keeps the press from a widget further up; pointerDown() then refuses
        // it.
        if (Button* b = o->get<Button>(); hasEnabled(b)) {
            button = b;
            break;
        }
        if (Slider* s = o->get<Slider>(); hasEnabled(s)) {
            slider = s;
            break;
        }
        if (TextEntry* e = o->get<TextEntry>(); hasEnabled(e)) {
            entry = e;
            break;
        }
    }

    // A press anywhere but on the entry being edited ends that edit.
    for (TextEntry* e : scene.findObjectsOfType<TextEntry>())
        if (e->focused && e != entry) e->endEdit();

    if (button && button->pointerDown()) held_ = button;
    // Checked now and not during the climb, because the endEdit() handlers above may have hidden
    // or disabled the widget in the meantime.
    if (slider && usable(slider)) {
        dragging_ = slider;
        slideTo(*slider, p.x);
    }
    if (entry && usable(entry)) entry->focused = true;
}

void PointerRouter::move(Scene& scene, glm::vec2 p) {
    if (!sameScene(scene) || !dragging_) return;
    // A slider hidden or disabled during a drag loses it for good: showing it again does not
    // resume the drag until a new press.
    if (!usable(dragging_)) {
        dragging_ = nullptr;
        return;
    }
    slideTo(*dragging_, p.x);
}

void PointerRouter::up(Scene& scene, glm::vec2 p) {
    if (!sameScene(scene)) {
        held_ = nullptr;
        dragging_ = nullptr;
        return;
    }
    dragging_ = nullptr;
    Button* b = held_;
    // Cleared before the handlers run, so heldButton() is already null inside them.
    held_ = nullptr;
    if (!b) return;
    b->pointerUp();
    // The hit test comes after the release handler, so a button which that handler hid or covered
    // gets no click.
    if (buttonAt(scene, p) == b) b->click();
}

// ---- focus navigation -----------------------------------------------------

namespace {

glm::vec2 centreOf(const Button& b) {
    const UiBox box = boxOf(b.gameObject());
    return {box.x + box.w * 0.5f, box.y + box.h * 0.5f};
}

// The canvas at the root of an object's UI tree (a nested canvas draws in its root's
// order), or null.
const GameObject* rootCanvas(const GameObject& o) {
    // Overwritten at each canvas on the way up, so the outermost one remains.
    const GameObject* root = nullptr;
    for (const GameObject* p = &o; p; p = p->parent())
        if (p->get<Canvas>()) root = p;
    return root;
}

// The button a press at `p` reaches, as buttonAt() finds it, over a draw order
// already made (one draw order serves every button of a search).
const Button* buttonHit(const std::vector<GameObject*>& order, glm::vec2 p) {
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const GameObject* o = *it;
        if (!isRaycastTarget(*o) || !visible(*o) || !boxOf(*o).contains(p)) continue;
        for (; o; o = o->parent())
            if (const Button* b = o->get<Button>(); hasEnabled(b)) return b;
        // The top-most target covers what lies below it even when no button belongs to it, so the
        // search ends here instead of trying the next object.
        return nullptr;
    }
    return nullptr;
}

// The y axis points down, hence Up is negative. Right is returned after the switch, so each path
// yields a unit vector.
glm::vec2 unit(Direction d) {
    switch (d) {
        case Direction::Up:
            return {0.0f, -1.0f};
        case Direction::Down:
            return {0.0f, 1.0f};
        case Direction::Left:
            return {-1.0f, 0.0f};
        case Direction::Right:
            break;
    }
    return {1.0f, 0.0f};
}

}  // namespace

std::vector<Button*> focusableButtons(const Scene& scene) {
    const std::vector<GameObject*> order = drawOrder(scene);
    std::vector<Button*> found;
    const GameObject* top = nullptr;  // root canvas of the latest button found
    for (GameObject* o : order) {
        Button* b = o->get<Button>();
        // The press at the centre must lead back to this very button; a panel drawn over the
        // centre, or an enabled child button there, rules it out.
        if (!b || !b->canReceive() || buttonHit(order, centreOf(*b)) != b) continue;
        // Draw order runs canvas by canvas, bottom first: a button under a later root
        // canvas starts the list again.
        const GameObject* root = rootCanvas(*o);
        if (root != top) found.clear();
        top = root;
        found.push_back(b);
    }
    std::stable_sort(found.begin(), found.end(), [](const Button* a, const Button* b) {
        const glm::vec2 pa = centreOf(*a), pb = centreOf(*b);
        return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
    });
    return found;
}

bool UiFocus::sameScene(const Scene& scene) const {
    return scene_ == &scene && sceneSerial_ == scene.engine().scenesLoaded();
}

void UiFocus::remember(Scene& scene, Button* b) {
    if (!sameScene(scene)) {
        marked_ = nullptr;  // it belonged to a scene that has gone
        scene_ = &scene;
        sceneSerial_ = scene.engine().scenesLoaded();
    }
    focus_ = b;
}

Button* UiFocus::current(Scene& scene) {
    if (!shown_) return nullptr;
    const std::vector<Button*> all = focusableButtons(scene);
    Button* had = sameScene(scene) ? focus_ : nullptr;
    // Compared as addresses only: a remembered button is used once it is found again.
    Button* b = std::find(all.begin(), all.end(), had) != all.end()
                    ? had
                    : (all.empty() ? nullptr : all.front());
    remember(scene, b);
    return b;
}

void UiFocus::move(Scene& scene, Direction d) {
    if (!shown_) {
        shown_ = true;
        current(scene);
        return;
    }
    Button* from = current(scene);
    if (!from) return;
    const glm::vec2 dir = unit(d);
    const glm::vec2 start = centreOf(*from);
    // Only a centre beyond the focused button's own edge lies that way: a neighbour
    // in the same row, a little lower, is not "down".
    const UiBox own = boxOf(from->gameObject());
    // Half the button's size along the direction: from a button 40 high, moving down needs a
    // centre more than 20 lower.
    const float edge = 0.5f * (dir.x != 0.0f ? own.w : own.h);
    Button* best = nullptr;
    float bestScore = 0.0f;
    for (Button* b : focusableButtons(scene)) {
        if (b == from) continue;
        const glm::vec2 delta = centreOf(*b) - start;
        const float along = glm::dot(delta, dir);
        if (along <= edge) continue;
        // What remains of delta without its part along `dir` is the sideways distance. Moving
        // down, a button 120 below scores 120, while one 60 below and 60 aside scores 60 + 2 * 60
        // = 180, so the first wins.
        const float across = glm::length(delta - along * dir);
        const float score = along + 2.0f * across;
        // The strict comparison lets the earlier button in reading order win a tie.
        if (!best || score < bestScore) {
            best = b;
            bestScore = score;
        }
    }
    if (best) remember(scene, best);
}

void UiFocus::step(Scene& scene, bool backwards) {
    if (!shown_) {
        shown_ = true;
        current(scene);
        return;
    }
    Button* from = current(scene);
    if (!from) return;
    const std::vector<Button*> all = focusableButtons(scene);
    const auto n = static_cast<std::ptrdiff_t>(all.size());
    const std::ptrdiff_t i = std::find(all.begin(), all.end(), from) - all.begin();
    // Stepping back adds n - 1 instead of subtracting 1, as % of a negative number is negative in
    // C++: with n = 3 and i = 0 it gives 2, the last button. `from` was just found by the same
    // query, so the list is not empty.
    remember(scene, all[static_cast<std::size_t>((i + (backwards ? n - 1 : 1)) % n)]);
}

bool UiFocus::press(Scene& scene) {
    if (!shown_) {
        shown_ = true;
        current(scene);
        return false;
    }
    Button* b = current(scene);
    if (!b) return false;
    // click() checks canReceive() again, so if the press or release handler disables the button,
    // no click is delivered and the result is false.
    b->pointerDown();
    b->pointerUp();
    return b->click();
}

void UiFocus::mark(Scene& scene, bool allowed) {
    Button* want = allowed ? current(scene) : nullptr;
    // remember() also clears marked_ on a scene change, but current() does not reach it while the
    // focus is hidden, and is not called when `allowed` is false. Without this test,
    // setFocused(false) below would touch a button of a scene that has gone.
    if (!sameScene(scene)) marked_ = nullptr;
    if (marked_ == want) return;
    if (marked_) marked_->setFocused(false);
    if (want) want->setFocused(true);
    marked_ = want;
    if (want) remember(scene, want);
}

}  // namespace ui

}  // namespace eng
