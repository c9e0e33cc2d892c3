/*
 * Builds the on-screen driving controls, redraws them from the state of DrivingControls and shares
 * out pointer input between them and the UI. buildRaceControls creates the widgets once and stores
 * them in a RaceControlsView, whose sync then copies state one way, from the controls to the
 * picture. Input runs the other way: routePointer asks uiHas who owns a press, converts the point
 * with toLayout and hands it to the controls or to the router. The choice made on the press holds
 * for the moves and the release, because both check whether the controls still hold that finger.
 */
#include "content/race_controls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "content/widgets.h"
#include "drive/driving_controls.h"
#include "engine/engine.h"
#include "engine/object.h"
#include "engine/scene.h"

namespace content {

namespace {

using drive::DrivingControls;
using Pad = DrivingControls::Pad;

constexpr float kPi = 3.14159265f;
const glm::vec4 kCaption{1.0f, 1.0f, 1.0f, 0.85f};
const glm::vec4 kHollow{0.0f, 0.0f, 0.0f, 0.20f};
const glm::vec4 kKnobIdle{1.0f, 1.0f, 1.0f, 0.45f};
const glm::vec4 kTopMark{1.0f, 0.80f, 0.25f, 0.90f};
const glm::vec4 kSpoke{1.0f, 1.0f, 1.0f, 0.55f};

// The wheel's marks sit in the middle of its rim, the tilt marker slides along a
// track under the steer area.
constexpr float kSpokeRadius = 127.0f;
constexpr float kSpokeSize = 34.0f;
constexpr float kHollowSize = 210.0f;
constexpr float kKnobSize = 96.0f;
constexpr float kTiltX = 200.0f, kTiltY = 630.0f, kTiltTravel = 120.0f;
constexpr float kTiltMarkerSize = 40.0f;

// Both anchors sit on the parent's top left corner, so the offsets are plain positions inside the
// parent: a box at 10, 20 of size 30 by 40 runs from (10, 20) to (40, 60). moveTo relies on this
// to place widgets by their centre.
void setBox(eng::UiRect& r, const eng::UiBox& b) {
    r.anchorMin = r.anchorMax = {0.0f, 0.0f};
    r.offsetMin = {b.x, b.y};
    r.offsetMax = {b.x + b.w, b.y + b.h};
}

eng::UiBox around(glm::vec2 centre, float size) {
    return {centre.x - size * 0.5f, centre.y - size * 0.5f, size, size};
}

// A shape on the HUD that draws but never takes the pointer.
// The controls are laid out on the 1280x720 reference screen; each scheme's group is
// that screen pinned to the bottom corner on its side of the window (the steering on
// the left, the pedals on the right), so on a taller or wider window they stay at the
// edges under the player's thumbs.
constexpr float kRefW = 1280.0f, kRefH = 720.0f;

// The group keeps its 1280x720 size whatever the canvas is. On a 1600x900 canvas the right group
// covers x 320 to 1600 and y 180 to 900, the left one x 0 to 1280 with the same y. toLayout undoes
// exactly this shift, so the two must change together or presses will miss the drawn widgets.
eng::GameObject& sideGroup(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                           bool right) {
    eng::GameObject& o = s.create(name, &parent);
    auto& r = o.add<eng::UiRect>();
    r.anchorMin = r.anchorMax = {right ? 1.0f : 0.0f, 1.0f};
    r.offsetMin = {right ? -kRefW : 0.0f, -kRefH};
    r.offsetMax = {right ? 0.0f : kRefW, 0.0f};
    return o;
}

eng::Image& shape(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                  const eng::UiBox& at, const glm::vec4& color, float cornerRadius) {
    eng::GameObject& o = s.create(name, &parent);
    setBox(o.add<eng::UiRect>(), at);
    auto& img = o.add<eng::Image>();
    img.color = color;
    img.cornerRadius = cornerRadius;
    img.raycastTarget = false;
    return img;
}

eng::Image& disc(eng::Scene& s, const std::string& name, eng::GameObject& parent, glm::vec2 centre,
                 float size, const glm::vec4& color) {
    // A corner radius of half the side turns the square into a circle.
    return shape(s, name, parent, around(centre, size), color, size * 0.5f);
}

void caption(eng::Scene& s, const std::string& name, eng::GameObject& parent,
             const std::string& text, const eng::UiBox& at, float fontSize) {
    eng::GameObject& o = s.create(name, &parent);
    setBox(o.add<eng::UiRect>(), at);
    auto& t = o.add<eng::Text>();
    t.text = text;
    t.fontSize = fontSize;
    t.color = kCaption;
    t.bold = true;
}

// Keeps the widget's size and shifts only its centre, given in the parent's coordinates. An object
// without a UiRect is left alone.
void moveTo(eng::GameObject& o, glm::vec2 centre) {
    eng::UiRect* r = o.get<eng::UiRect>();
    if (!r) return;
    const glm::vec2 half = (r->offsetMax - r->offsetMin) * 0.5f;
    r->offsetMin = centre - half;
    r->offsetMax = centre + half;
}

void look(eng::Image& img, bool pressed, const glm::vec4& idle = kControlIdle) {
    img.color = pressed ? kControlPressed : idle;
}

// The outermost canvas above `o`: nested canvases draw in their root's order.
const eng::Canvas* rootCanvas(const eng::GameObject& o) {
    const eng::Canvas* found = nullptr;
    // There is no early exit: each canvas found replaces the one before, so the one nearest the
    // root wins. The result is null when neither the object nor its ancestors have a canvas.
    for (const eng::GameObject* p = &o; p; p = p->parent())
        if (const auto* c = p->get<eng::Canvas>()) found = c;
    return found;
}

// A disabled button, slider or entry does not count, so it does not by itself keep a press from
// the driving controls.
bool takesPresses(const eng::GameObject& o) {
    auto on = [](const eng::Component* c) { return c && c->enabled(); };
    return on(o.get<eng::Button>()) || on(o.get<eng::Slider>()) || on(o.get<eng::TextEntry>());
}

// Whether the UI has the spot `p`: a button, slider or entry under it, or a widget of
// a canvas drawn above the controls' one covering it.
bool uiHas(const eng::Scene& scene, glm::vec2 p) {
    const eng::GameObject* top = eng::ui::hitTest(scene, p);
    if (!top) return false;
    // The widget hit may be only a part of a button, such as its label, so the ancestors are
    // searched too.
    for (const eng::GameObject* o = top; o; o = o->parent())
        if (takesPresses(*o)) return true;
    // Order 0 stands in when the scene has no view or the controls have no canvas.
    int controlsOrder = 0;
    if (const auto* view = scene.findObjectOfType<RaceControlsView>())
        if (const eng::Canvas* c = rootCanvas(*view->RaceControls)) controlsOrder = c->sortOrder;
    const eng::Canvas* c = rootCanvas(*top);
    // The comparison is strict: a plain picture on the controls' own canvas, or on one of equal
    // order, does not block a press.
    return c && c->sortOrder > controlsOrder;
}

}  // namespace

void RaceControlsView::sync() {
    // buildRaceControls adds the component first and fills in its references afterwards, so a sync
    // before that has nothing to read.
    if (!controls.isSet()) return;
    const DrivingControls& c = *controls;
    const bool on = c.isActiveAndEnabled() && c.shown();
    RaceControls->setActive(on);
    const int scheme = c.scheme();
    Pedals->setActive(on && scheme != DrivingControls::Joystick);
    TouchSteer->setActive(on && scheme == DrivingControls::TouchButtons);
    TiltMeter->setActive(on && scheme == DrivingControls::Tilt);
    WheelControl->setActive(on && scheme == DrivingControls::SteeringWheel);
    StickControl->setActive(on && scheme == DrivingControls::Joystick);
    // Hidden widgets keep their last look and position; the first sync after they are shown again
    // brings them up to date.
    if (!on) return;

    look(*GasPedal, c.pressed(Pad::Accelerate));
    look(*BrakePedal, c.pressed(Pad::Brake));
    switch (scheme) {
        case DrivingControls::TouchButtons:
            look(*SteerLeft, c.pressed(Pad::SteerLeft));
            look(*SteerRight, c.pressed(Pad::SteerRight));
            break;
        case DrivingControls::Tilt:
            look(*TiltMarker, c.screenSteer() != 0.0f, kKnobIdle);
            // The marker moves in proportion to the tilt: 0.5 puts its centre at x = 200 + 0.5 *
            // 120 = 260, and a negative tilt moves it left of 200.
            moveTo(TiltMarker->gameObject(), {kTiltX + c.tilt() * kTiltTravel, kTiltY});
            break;
        case DrivingControls::SteeringWheel: {
            look(*WheelRim, c.pressed(Pad::Wheel));
            const glm::vec2 hub(DrivingControls::kWheelX, DrivingControls::kWheelY);
            // The index sets each mark's angle, a quarter turn apart. With the wheel straight,
            // mark 1 is at 90 degrees, where the sine is 1 and the cosine 0, so it lies 127 units
            // right of the hub; mark 0 lies straight above it.
            for (std::size_t k = 0; k < WheelSpokes.size(); ++k) {
                // Clockwise from twelve o'clock, turned with the wheel (y runs down).
                const float a = (c.wheelTurn() + 90.0f * static_cast<float>(k)) * kPi / 180.0f;
                moveTo(WheelSpokes[static_cast<long long>(k)],
                       hub + kSpokeRadius * glm::vec2(std::sin(a), -std::cos(a)));
            }
            break;
        }
        case DrivingControls::Joystick: {
            look(*StickBase, c.pressed(Pad::Stick));
            look(*StickKnob, c.pressed(Pad::Stick), kKnobIdle);
            const glm::vec2 centre(DrivingControls::kStickX, DrivingControls::kStickY);
            // The stick's value is in units of the base's radius, so (1, 0) puts the knob's centre
            // on the right edge of the base.
            moveTo(StickKnob->gameObject(), centre + c.stick() * DrivingControls::kStickRadius);
            break;
        }
        default:
            break;
    }
}

// Each widget is drawn from the same DrivingControls constants that give its hit area, so moving a
// control there moves its picture too. The returned view belongs to the `hud` object, and the
// groups hang under a child of it that sync can switch off.
RaceControlsView& buildRaceControls(eng::Scene& s, eng::GameObject& hud,
                                    DrivingControls& controls) {
    using DC = DrivingControls;
    eng::GameObject& root = group(s, "RaceControls", hud);
    auto& view = hud.add<RaceControlsView>();
    view.controls = controls;
    view.RaceControls = root;

    eng::GameObject& pedals = sideGroup(s, "Pedals", root, true);
    view.Pedals = pedals;
    view.GasPedal = shape(s, "GasPedal", pedals, DC::kAccelerate, kControlIdle, 22.0f);
    caption(s, "GasCaption", pedals, "\u2191\nGAS", DC::kAccelerate, 40.0f);
    view.BrakePedal = shape(s, "BrakePedal", pedals, DC::kBrake, kControlIdle, 22.0f);
    caption(s, "BrakeCaption", pedals, "\u2193\nBRAKE", DC::kBrake, 32.0f);

    eng::GameObject& steer = sideGroup(s, "TouchSteer", root, false);
    view.TouchSteer = steer;
    view.SteerLeft = shape(s, "SteerLeft", steer, DC::kSteerLeft, kControlIdle, 70.0f);
    caption(s, "SteerLeftCaption", steer, "\u2190", DC::kSteerLeft, 84.0f);
    view.SteerRight = shape(s, "SteerRight", steer, DC::kSteerRight, kControlIdle, 70.0f);
    caption(s, "SteerRightCaption", steer, "\u2192", DC::kSteerRight, 84.0f);

    eng::GameObject& tilt = sideGroup(s, "TiltMeter", root, false);
    view.TiltMeter = tilt;
    // The extra marker width keeps the marker on the track at full tilt: the track is 280 wide,
    // from x 60 to 340, and the marker's centre runs from 80 to 320 with 20 on either side.
    const float trackW = 2.0f * kTiltTravel + kTiltMarkerSize;
    shape(s, "TiltTrack", tilt, {kTiltX - trackW * 0.5f, kTiltY - 8.0f, trackW, 16.0f},
          kControlIdle, 8.0f);
    shape(s, "TiltCentre", tilt, {kTiltX - 2.0f, kTiltY - 18.0f, 4.0f, 36.0f}, kSpoke, 2.0f);
    view.TiltMarker = disc(s, "TiltMarker", tilt, {kTiltX, kTiltY}, kTiltMarkerSize, kKnobIdle);
    caption(s, "TiltCaption", tilt, "TILT", {kTiltX - 100.0f, kTiltY - 64.0f, 200.0f, 36.0f},
            28.0f);

    eng::GameObject& wheel = sideGroup(s, "WheelControl", root, false);
    view.WheelControl = wheel;
    const glm::vec2 hub(DC::kWheelX, DC::kWheelY);
    view.WheelRim = disc(s, "WheelRim", wheel, hub, 2.0f * DC::kWheelRadius, kControlIdle);
    // The hollow's radius of 105 leaves the rim as a band around it; the marks, centred at 127
    // with a radius of 17, start at 110 and so stay clear of it.
    disc(s, "WheelHollow", wheel, hub, kHollowSize, kHollow);
    disc(s, "WheelHub", wheel, hub, 64.0f, kControlIdle);
    for (int k = 0; k < 4; ++k) {
        // One mark in another colour makes the wheel's turn readable, since four equal marks would
        // look the same after every quarter turn.
        const glm::vec4& color = k == 0 ? kTopMark : kSpoke;
        eng::Image& spoke = disc(s, "WheelSpoke" + std::to_string(k), wheel,
                                 hub + glm::vec2(0.0f, -kSpokeRadius), kSpokeSize, color);
        // All the marks are created at twelve o'clock and sync spreads them by their place in this
        // list, so the order of the pushes matters.
        view.WheelSpokes.push_back(&spoke.gameObject());
    }

    eng::GameObject& stick = sideGroup(s, "StickControl", root, false);
    view.StickControl = stick;
    const glm::vec2 centre(DC::kStickX, DC::kStickY);
    disc(s, "StickReach", stick, centre, 2.0f * DC::kStickGrab, {1.0f, 1.0f, 1.0f, 0.07f});
    view.StickBase = disc(s, "StickBase", stick, centre, 2.0f * DC::kStickRadius, kControlIdle);
    view.StickKnob = disc(s, "StickKnob", stick, centre, kKnobSize, kKnobIdle);
    return view;
}

// Subtracts the offset of the side group the finger belongs to. On a 1600x900 canvas a press at
// (1500, 850) is on the right half and becomes (1180, 670); one at (100, 850) is on the left and
// becomes (100, 670).
glm::vec2 RaceControlsView::toLayout(int finger, glm::vec2 p, bool down) {
    auto it = std::find_if(sides_.begin(), sides_.end(),
                           [finger](const FingerSide& f) { return f.finger == finger; });
    const float w = engine().uiCanvasWidth();
    const float h = engine().uiCanvasHeight();
    // A finger not seen before is treated as just pressed, so its side is always chosen before it
    // is used.
    if (it == sides_.end()) {
        sides_.push_back({finger, false});
        it = sides_.end() - 1;
        down = true;
    }
    if (down) it->right = p.x >= w * 0.5f;
    return {it->right ? p.x - (w - kRefW) : p.x, p.y - (h - kRefH)};
}

// Forgets the finger's side, so its next press chooses afresh. An unknown finger changes nothing.
void RaceControlsView::lift(int finger) {
    std::erase_if(sides_, [finger](const FingerSide& f) { return f.finger == finger; });
}

void routePointer(eng::Scene& scene, eng::ui::PointerRouter& router, PointerPhase phase, int finger,
                  glm::vec2 p) {
    DrivingControls* c = scene.findObjectOfType<DrivingControls>();
    RaceControlsView* view = scene.findObjectOfType<RaceControlsView>();
    // The controls' own place for the pointer; without a drawn layout the canvas is it.
    const auto layout = [&](bool down) { return view ? view->toLayout(finger, p, down) : p; };
    switch (phase) {
        case PointerPhase::Down:
            if (c && !uiHas(scene, p)) {
                c->pointerDown(finger, layout(true));
                // Whether the press landed on a control is known only by asking afterwards if the
                // controls now hold the finger.
                if (c->holds(finger)) return;
            }
            // layout(true) may have recorded a side for a press the controls then declined; it is
            // dropped before the router gets the press.
            if (view) view->lift(finger);
            router.down(scene, p);
            return;
        case PointerPhase::Move:
            // Only the hold matters here, not what lies under the pointer, so a drag that started
            // on a control stays with it even when it crosses a button.
            if (c && c->holds(finger)) {
                c->pointerMove(finger, layout(false));
                return;
            }
            router.move(scene, p);
            return;
        case PointerPhase::Up:
            // The side is forgotten whoever owns the finger; the release passes no position to the
            // controls, so it is no longer needed.
            if (view) view->lift(finger);
            if (c && c->holds(finger)) {
                c->pointerUp(finger);
                return;
            }
            router.up(scene, p);
            return;
    }
}

// Does nothing under the other schemes. On a canvas 1280 wide, a pointer at x = 880 gives (880 -
// 640) / 480 = 0.5, and one left of the middle gives a negative tilt.
void tiltFromMouse(eng::Scene& scene, glm::vec2 p) {
    DrivingControls* c = scene.findObjectOfType<DrivingControls>();
    if (c && c->scheme() == DrivingControls::Tilt)
        c->setTilt((p.x - scene.engine().uiCanvasWidth() * 0.5f) / kMouseTiltReach);
}

}  // namespace content
