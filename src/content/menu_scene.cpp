// The "Menu" scene: the main menu over the garage's turntable, the garage itself, the
// settings, the language choice, the privacy notice, the quit confirmation and the
// first-run tour, with the level select that leads into a race. MenuScreen drives what
// the rules say; the buttons that only move between screens are wired here.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "content/ad_overlay.h"
#include "content/controls_panel.h"
#include "content/level_select.h"
#include "content/links_panel.h"
#include "content/scene_builders.h"
#include "content/widgets.h"
#include "content/world/quad_models.h"
#include "drive/quads.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/light.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/store.h"
#include "engine/time.h"
#include "engine/ui.h"
#include "game/frontend/menu_screen.h"
#include "game/frontend/rate_us.h"
#include "game/frontend/timed_hiders.h"

namespace content {

namespace {

// Canvases, bottom to top: the menus, the prompt to play, the settings, the language
// choice, the privacy notice, the quit confirmation.
constexpr int kMenuOrder = 0;
// The gaps between the orders are used by canvases built elsewhere: the links panels take 12, just
// above the settings, and the note about a failed link takes 30, above the quit confirmation.
constexpr int kLetsplayOrder = 5;
constexpr int kSettingsOrder = 10;
constexpr int kLanguageOrder = 15;
constexpr int kPrivacyOrder = 20;
constexpr int kQuitOrder = 25;

const glm::vec4 kMuted{0.70f, 0.74f, 0.80f, 1.0f};
const glm::vec4 kSide{0.05f, 0.06f, 0.08f, 0.82f};
// Must stay opaque. The settings screen is painted with it and switches the garage camera off
// while it is up, so any transparency would show an undrawn world.
const glm::vec4 kScreen{0.06f, 0.07f, 0.09f, 1.0f};
const glm::vec4 kCard{0.11f, 0.12f, 0.15f, 1.0f};
const glm::vec4 kRow{1.0f, 1.0f, 1.0f, 0.05f};
const glm::vec4 kOn{0.20f, 0.70f, 0.32f, 1.0f};
const glm::vec4 kOff{0.34f, 0.36f, 0.40f, 1.0f};
const glm::vec4 kBuy{0.16f, 0.62f, 0.28f, 1.0f};
const glm::vec4 kBarBack{1.0f, 1.0f, 1.0f, 0.10f};
const glm::vec4 kCoin{1.0f, 0.78f, 0.18f, 1.0f};

// The position in this array is the scheme number that buildSettings passes to ControlerNumber, so
// the order here decides which caption selects which scheme.
const std::array<const char*, game::MenuScreen::kSchemeCount> kSchemeNames = {"BUTTONS", "TILT",
                                                                              "WHEEL", "JOYSTICK"};

eng::GameObject& boldLabel(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                           const std::string& text, const Place& at, float fontSize,
                           const glm::vec4& color = colors::text) {
    eng::GameObject& o = label(s, name, parent, text, at, fontSize, color);
    textOf(o).bold = true;
    return o;
}

// A rounded button whose caption is bold.
eng::GameObject& bigButton(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                           const std::string& caption, const Place& at,
                           std::function<void()> onClick, const glm::vec4& color = colors::button) {
    eng::GameObject& b = button(s, name, parent, caption, at, std::move(onClick), color);
    // Half the height gives fully round ends, but the radius stops at 18: a 100-high button gets
    // 18, not 50. Callers that want a circle set the radius again afterwards.
    b.require<eng::Image>().cornerRadius = std::min(at.size.y * 0.5f, 18.0f);
    // The caption lives in a child object, so bold is set on whichever children carry a Text.
    for (eng::GameObject* c : b.children())
        if (auto* t = c->get<eng::Text>()) t->bold = true;
    return b;
}

// A dimmed full screen with a centred card, for the prompts and confirmations.
eng::GameObject& modalCard(eng::Scene& s, const std::string& name, eng::GameObject& screen,
                           glm::vec2 size) {
    // The caller makes the dimmed screen and keeps it for showing and hiding; the content goes on
    // the card returned here.
    eng::GameObject& card = panel(s, name, screen, {{0.5f, 0.5f}, {0, 0}, size}, kCard);
    card.require<eng::Image>().cornerRadius = 22.0f;
    panel(s, name + "Stripe", card, {{0.5f, 0.0f}, {0.0f, 4.0f}, {size.x - 44.0f, 8.0f}},
          colors::button)
        .require<eng::Image>()
        .cornerRadius = 4.0f;
    return card;
}

// ---- small scene behaviours --------------------------------------------------

// Turns its object slowly about the vertical: the garage's turntable.
class Turntable : public eng::Component {
  public:
    // At 14 degrees a second a full turn takes a little under 26 seconds.
    float degreesPerSecond = 14.0f;
    float angle = 35.0f;  // the quad shows its front three-quarter view first

    // Sets the starting angle at once, so the first frame does not show the quad unturned.
    void Awake() override { apply(); }
    void Update() override {
        // fmod keeps the angle below 360, so it does not lose precision as it grows over a long
        // stay in the menu. Scaled time is used, so the table stands still when game time does.
        angle = std::fmod(angle + degreesPerSecond * time().deltaTime(), 360.0f);
        apply();
    }

  private:
    void apply() { gameObject().setEulerAngles({0.0f, angle, 0.0f}); }
};

// Bobs a tour pointer along the way it points, so the eye finds it.
class PointerBob : public eng::Component {
  public:
    // Screen direction with y growing downwards, so {0, 1} moves down. It should have length 1, as
    // the travel is this vector times the distance.
    glm::vec2 along{0.0f, 1.0f};  // the way the arrow points
    float amplitude = 10.0f;
    float period = 0.9f;

    void Awake() override {
        // Remembers the resting offsets, from which Update works out each position. The rect must
        // therefore be placed before this component wakes; with no rect the pointer simply stays
        // still.
        rect_ = gameObject().get<eng::UiRect>();
        if (rect_) {
            min_ = rect_->offsetMin;
            max_ = rect_->offsetMax;
        }
    }
    void Update() override {
        if (!rect_) return;
        // The phase runs from 0 to 1 once per `period` and wraps. Unscaled time keeps the hint
        // moving when game time is stopped.
        phase_ = std::fmod(phase_ + time().unscaledDeltaTime() / period, 1.0f);
        // Starts and ends at rest without a jerk: 0 at phase 0, 5 at a quarter, the full 10 at a
        // half, then back to 0. It is never negative, so the pointer moves only forward of its
        // resting place.
        const float d = amplitude * 0.5f * (1.0f - std::cos(phase_ * 6.2831853f));
        // Both corners move by the same amount, so the size does not change, and adding to the
        // resting values leaves no drift.
        rect_->offsetMin = min_ + along * d;
        rect_->offsetMax = max_ + along * d;
    }

  private:
    eng::UiRect* rect_ = nullptr;
    glm::vec2 min_{0.0f}, max_{0.0f};
    float phase_ = 0.0f;
};

// The garage badge of the quad the player races with.
class RidingBadge : public eng::Component {
  public:
    // Counted from 0, like the value stored under "player" that it is compared with; the number
    // printed on the panel is one higher.
    int index = 0;
    void Update() override {
        // Read from the store every frame, so a new choice shows up without anyone having to tell
        // the badge. An empty text hides it on the other quads.
        gameObject().require<eng::Text>().text =
            store().getInt("player") == index ? "\xe2\x9c\x93 YOUR RIDE" : "";  // check mark
    }
};

// The price line of a garage quad: its price while it is for sale, "OWNED" once bought.
class PriceTag : public eng::Component {
  public:
    std::string key;    // the ownership key; empty for the starter quad
    std::string price;  // "5,000 coins"
    void Update() override {
        // Used without a check, so the component must sit on an object that has a Text; specPanel
        // adds it to the price label itself.
        eng::Text& t = *gameObject().get<eng::Text>();
        // Any nonzero value under the key counts as bought. The empty key is tested first, so the
        // starter quad never causes a lookup.
        const bool owned = !key.empty() && store().getInt(key) != 0;
        t.text = key.empty() ? "Starter quad \xc2\xb7 OWNED" : (owned ? "OWNED" : price);
        t.color = key.empty() || owned ? kOn : kCoin;
    }
};

// The select button's caption: "SELECTED" on the quad the player races with.
class SelectCaption : public eng::Component {
  public:
    // Left null, the caption always reads "SELECT".
    const game::MenuScreen* menu = nullptr;
    void Update() override {
        // The stored "player" is the quad chosen for racing, while `selectedIndex` is the one on
        // show; they differ while the player browses the garage.
        const bool riding = menu && store().getInt("player") == menu->selectedIndex;
        gameObject().require<eng::Text>().text = riding ? "\xe2\x9c\x93 SELECTED" : "SELECT";
    }
};

// Escape (or a controller's back button) on a sub-screen goes back: on its release the
// top-most open screen's own back button is pressed. On the main menu the menu's back
// key brings up the quit confirmation instead, and a second Escape there closes it.
class MenuBackKey : public eng::Component {
  public:
    struct Screen {
        eng::GameObject* screen;
        // May be null. Such a screen still takes the key, so nothing beneath it closes, but it
        // does not close itself.
        eng::Button* back;
    };
    std::vector<Screen> screens;  // top-most first
    eng::GameObject* quit = nullptr;
    // The confirmation's "stay" button. Pressing it through code keeps the key and the mouse on
    // one path.
    eng::Button* quitNo = nullptr;

    void Update() override {
        const eng::Input& in = input();
        // Whether the confirmation was open before this press (the menu's own back key
        // may have opened it earlier in this frame).
        if (in.getKeyDown(eng::Key::Escape)) quitOpenAtPress_ = quitOpenBefore_;
        // Work is done on release, while the state that matters was noted on the press. With the
        // confirmation closed, the press on the main menu opens it and notes false, so the release
        // leaves it open. The next press notes true, and its release closes it.
        if (!in.getKeyUp(eng::Key::Escape)) return;
        if (quit && quit->activeInHierarchy()) {
            // A confirmation that opened during this very press stays up. In both cases the
            // release ends here and does not reach the screens underneath.
            if (quitOpenAtPress_ && quitNo) quitNo->click();
            return;
        }
        // The first open screen takes the key and the loop ends, so one release closes one screen.
        // The main menu is not in the list, so nothing happens there.
        for (const Screen& sc : screens)
            if (sc.screen->activeInHierarchy()) {
                // Clicks the real button, so whatever its handler does, such as showing the main
                // menu again, happens for the key too.
                if (sc.back) sc.back->click();
                return;
            }
    }

    // Notes the state at the end of the frame. A press in the next frame can then tell whether the
    // confirmation was already open, whichever component's Update runs first.
    void LateUpdate() override { quitOpenBefore_ = quit && quit->activeInHierarchy(); }

  private:
    // Holds the state noted at the last press until the key is released.
    bool quitOpenAtPress_ = false;
    bool quitOpenBefore_ = false;
};

// On a screen that covers the whole window with opaque paint (the settings): while it
// is up the garage behind it is not drawn, as not a pixel of it would show; on the
// software renderer the world's pixels are most of a frame's cost.
class CoversTheWorld : public eng::Component {
  public:
    // Bound to the screen being enabled and disabled, not to its buttons, so the garage comes back
    // whichever way the screen is closed.
    void OnEnable() override { showWorld(false); }
    void OnDisable() override { showWorld(true); }

  private:
    void showWorld(bool on) {
        // Looked up by name on each change, and ignored when the camera or its component is not
        // there. Only the Camera component is switched, so the object's other components keep
        // running.
        if (eng::GameObject* cam = scene().find("GarageCamera"))
            if (auto* camera = cam->get<eng::Camera>()) camera->setEnabled(on);
    }
};

// Frames the turntable: the quad sits right of the main menu's column, and slides
// left of the garage's figures panel while the garage is open.
class ShowroomCamera : public eng::Component {
  public:
    // Set by buildMenu once the garage screen exists; while it is null the main menu's framing is
    // used.
    eng::GameObject* garage = nullptr;
    static constexpr float kMenuX = 1.75f;     // camera beside the quad: it shows on the right
    static constexpr float kGarageX = -1.45f;  // ... and on the left

    // Jumps straight to the target, so the scene does not open with a slide.
    void Awake() override { place(target()); }
    void Update() override {
        // Share of the remaining way covered this frame, worked out so that the slide takes the
        // same time at any frame rate. At 60 frames a second it is about 0.08. After 0.2 seconds
        // some 37% of the way is left: going from 1.75 to -1.45, the camera is then near -0.27.
        const float k = 1.0f - std::exp(-5.0f * time().unscaledDeltaTime());
        place(x_ + (target() - x_) * k);
    }

  private:
    float target() const { return garage && garage->activeInHierarchy() ? kGarageX : kMenuX; }
    void place(float x) {
        x_ = x;
        // The position and the point looked at share the same x, so the camera slides sideways
        // without turning and its tilt stays the same.
        gameObject().setLocalPosition({x, 2.3f, 7.4f});
        gameObject().lookAt({x, 0.55f, 0.0f});
    }
    float x_ = kMenuX;
};

// ---- the garage's 3D set -----------------------------------------------------

void addVertex(eng::RenderMesh& m, glm::vec3 p, glm::vec3 n, glm::vec4 c) {
    // Adds one entry to every vertex array, so they stay equally long and one index serves them
    // all. The texture coordinates are the x and z of the point, a projection from above.
    m.positions.push_back(p);
    m.normals.push_back(n);
    m.colors.push_back(c);
    m.uvs.push_back({p.x, p.z});
    m.surfaces.push_back(eng::SurfaceId::Ground);
}

// A flat-topped disc from y0 to y1 with a bevelled rim: the turntable, the floor.
eng::RenderMesh disc(float radius, float y0, float y1, glm::vec4 top, glm::vec4 rim, int sides) {
    // Three rings and a centre point make the mesh. With 48 sides that is 1 + 3 * 49 = 148
    // vertices and 48 * 3 + 48 * 6 = 432 indices. There is no underside, as the discs are looked
    // at from above.
    eng::RenderMesh m;
    // Adds a circle of `sides` + 1 vertices and returns the index of the first. The last repeats
    // the first one's place, so the loops below can use i + 1 without wrapping round.
    const auto ring = [&](float r, float y, glm::vec3 n, glm::vec4 c) {
        const auto first = static_cast<uint32_t>(m.positions.size());
        for (int i = 0; i <= sides; ++i) {
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(sides);
            const glm::vec3 radial{std::cos(a), 0.0f, std::sin(a)};
            // An upward `n` is used as given; anything else, such as the zero vector passed for
            // the rim, is replaced by the outward direction at that vertex.
            addVertex(m, {r * radial.x, y, r * radial.z}, n.y > 0.5f ? n : radial, c);
        }
        return first;
    };
    // Top: a fan around the centre.
    const auto centre = static_cast<uint32_t>(m.positions.size());
    addVertex(m, {0.0f, y1, 0.0f}, {0, 1, 0}, top);
    const uint32_t topRing = ring(radius, y1, {0, 1, 0}, top);
    for (int i = 0; i < sides; ++i) {
        const uint32_t a = topRing + static_cast<uint32_t>(i);
        // The order centre, next, current runs counter-clockwise seen from above, so the face
        // points up. Swapping two of them would turn it downwards.
        m.indices.insert(m.indices.end(), {centre, a + 1, a});
    }
    // Side.
    const uint32_t upper = ring(radius, y1, {0, 0, 0}, rim);
    const uint32_t lower = ring(radius, y0, {0, 0, 0}, rim);
    for (int i = 0; i < sides; ++i) {
        const uint32_t a = upper + static_cast<uint32_t>(i);
        const uint32_t b = lower + static_cast<uint32_t>(i);
        // Two triangles per side, wound so that they face outwards.
        m.indices.insert(m.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
    return m;
}

void meshView(eng::Scene& s, eng::GameObject& parent, const std::string& name, eng::RenderMesh mesh,
              const char* material) {
    eng::GameObject& o = s.create(name, &parent);
    auto& v = o.add<eng::MeshView>();
    // The mesh is moved into a shared constant object, so the large arrays are not copied and
    // nothing changes them afterwards.
    v.mesh = std::make_shared<const eng::RenderMesh>(std::move(mesh));
    v.material = material;
}

// The sky is a function-local static because buildShowroom stores its address in the scene's
// render settings; a plain local would leave that pointer dangling.
const eng::SkyMaterial& garageSky() {
    // A dim studio: a deep blue-grey overhead fading to a warm glow at the horizon.
    static const eng::SkyMaterial sky{"GarageSky",           {0.05f, 0.06f, 0.09f},
                                      {0.30f, 0.22f, 0.17f}, {0.25f, 0.9f, -0.35f},
                                      {0.75f, 0.72f, 0.68f}, false};
    return sky;
}

// The turntable with the five quads on it, its lights and the camera framing it, a
// little left of the screen's middle so the menus and the figures sit beside it.
std::array<eng::GameObject*, 5> buildShowroom(eng::Scene& s) {
    s.render.skybox = &garageSky();
    s.render.fogColor = {0.08f, 0.08f, 0.10f};
    s.render.fogDensity = 0.035f;

    eng::GameObject& world = s.create("Showroom");
    meshView(s, world, "Floor",
             disc(40.0f, -0.2f, 0.0f, {0.13f, 0.13f, 0.15f, 1.0f}, {0.1f, 0.1f, 0.1f, 1.0f}, 48),
             "painted");
    // The plate, its inlay and the quads are children of this object and turn with it. The floor,
    // the lamps and the camera hang on the world and stay still.
    eng::GameObject& platform = s.create("Turntable", &world);
    platform.add<Turntable>();
    meshView(s, platform, "Plate",
             disc(2.6f, 0.0f, 0.16f, {0.24f, 0.25f, 0.28f, 1.0f}, {0.93f, 0.55f, 0.12f, 1.0f}, 64),
             "painted");
    // Lies 0.01 above the plate's top at 0.16, so the two surfaces do not fight for the same
    // depth. Its own top at 0.17 is the height at which the quads stand.
    meshView(s, platform, "PlateInlay",
             disc(2.2f, 0.16f, 0.17f, {0.30f, 0.31f, 0.34f, 1.0f}, {0.2f, 0.2f, 0.22f, 1.0f}, 64),
             "painted");
    std::array<eng::GameObject*, 5> quads{};
    // The array has five places, so kQuadCount must not exceed five. The holders all stand on the
    // same spot, and buildGarage hands them to MenuScreen in this order.
    for (int i = 0; i < game::MenuScreen::kQuadCount; ++i) {
        eng::GameObject& holder = s.create("Quad" + std::to_string(i + 1), &platform);
        holder.setLocalPosition({0.0f, 0.17f, 0.0f});
        addQuadModel(s, holder, i, true);
        quads[static_cast<std::size_t>(i)] = &holder;
    }

    // Key light from above and in front, two coloured rims behind.
    const auto lamp = [&](const std::string& name, glm::vec3 at, glm::vec3 color, float intensity,
                          float range) {
        // The lamp's object is returned so that the caller can change it further, as the key light
        // does; by itself this sets colour, strength and range.
        eng::GameObject& o = s.create(name, &world);
        o.setLocalPosition(at);
        auto& l = o.add<eng::Light>();
        l.color = color;
        l.intensity = intensity;
        l.range = range;
        l.drawBody = false;
        return &o;
    };
    eng::GameObject* key = lamp("KeyLight", {0.0f, 5.5f, 1.5f}, {1.0f, 0.95f, 0.85f}, 1.4f, 12.0f);
    // From 5.5 up and 1.5 in front, the lamp looks only about 15 degrees off straight down. The z
    // axis is given as up because the y axis would be nearly parallel to that direction.
    key->lookAt({0.0f, 0.0f, 0.0f}, {0, 0, 1});
    key->require<eng::Light>().type = eng::Light::Type::Spot;
    key->require<eng::Light>().spotAngle = 75.0f;
    lamp("RimLightWarm", {-3.5f, 2.0f, -3.0f}, {1.0f, 0.55f, 0.2f}, 1.0f, 8.0f);
    lamp("RimLightCool", {3.5f, 2.0f, -3.0f}, {0.35f, 0.55f, 1.0f}, 1.0f, 8.0f);

    // CoversTheWorld and buildMenu find the camera by this name, and buildMenu does not check the
    // result, so renaming it means changing all three places.
    eng::GameObject& cam = s.create("GarageCamera", &world);
    auto& camera = cam.add<eng::Camera>();
    camera.fieldOfView = 40.0f;
    camera.farClip = 120.0f;
    cam.add<ShowroomCamera>();
    return quads;
}

// ---- pieces of UI ------------------------------------------------------------

// A tour pointer: a bright disc with an arrow that bobs towards what it points at.
// `at` is the pointer's centre; `along` the way its arrow points.
eng::GameObject& pointerHand(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                             const Place& at, glm::vec2 along, bool shown) {
    // `at.size` is not used: the pointer is always 64 by 64, which is why callers leave the size
    // empty.
    eng::GameObject& o = s.create(name, &parent);
    o.add<eng::UiRect>().place(at.anchor, at.offset, {64.0f, 64.0f});
    auto& ring = o.add<eng::Image>();
    ring.color = {1.0f, 1.0f, 1.0f, 1.0f};
    ring.cornerRadius = 32.0f;
    // Neither the ring nor the disc takes presses, so a pointer lying over a button does not block
    // it.
    ring.raycastTarget = false;
    eng::GameObject& inner = s.create(name + "Disc", &o);
    inner.add<eng::UiRect>().fill(5.0f);
    auto& disc = inner.add<eng::Image>();
    disc.color = colors::button;
    disc.cornerRadius = 27.0f;
    disc.raycastTarget = false;
    // The vertical direction is tested first. For {-1, 0} both y tests fail and x is not above 0,
    // so the left arrow is chosen; {0, 1} stops at the first test and gives the down arrow.
    const char* arrow = along.y > 0.5f    ? "\xe2\x86\x93"  // down
                        : along.y < -0.5f ? "\xe2\x86\x91"  // up
                        : along.x > 0.0f  ? "\xe2\x86\x92"  // right
                                          : "\xe2\x86\x90";  // left
    eng::GameObject& glyph =
        label(s, name + "Arrow", o, arrow, {{0.5f, 0.5f}, {0, 2}, {64, 64}}, 40.0f, colors::text);
    textOf(glyph).bold = true;
    // Added after the rect has been placed, since PointerBob takes its resting offsets from it
    // when it wakes.
    auto& bob = o.add<PointerBob>();
    bob.along = along;
    if (!shown) o.setActive(false);
    return o;
}

// An on/off toggle: caption on the left, the ON and OFF pills on the right (one shows).
eng::GameObject& toggleRow(eng::Scene& s, const std::string& name, eng::GameObject& parent,
                           const std::string& caption, float y, std::function<void()> onClick,
                           eng::Ref<eng::GameObject>& on, eng::Ref<eng::GameObject>& off,
                           const std::string& onName, const std::string& offName) {
    // A press only runs `onClick`; the row does not switch its own pills. The whole row is the
    // button, so its caption can be pressed as well.
    eng::GameObject& b = button(s, name, parent, "", {{0.0f, 0.0f}, {290.0f, y}, {520.0f, 66.0f}},
                                std::move(onClick), colors::buttonDark);
    b.require<eng::Image>().cornerRadius = 16.0f;
    alignedLabel(s, name + "Caption", b, caption, {{0.0f, 0.5f}, {150.0f, 0.0f}, {260.0f, 60.0f}},
                 30.0f, eng::Text::Align::Left, colors::text, true);
    eng::GameObject& onPill =
        panel(s, onName, b, {{1.0f, 0.5f}, {-75.0f, 0.0f}, {110.0f, 46.0f}}, kOn);
    onPill.require<eng::Image>().cornerRadius = 23.0f;
    boldLabel(s, onName + "Text", onPill, "ON", {{0.5f, 0.5f}, {0, 0}, {110.0f, 46.0f}}, 26.0f);
    // Same place and size as the ON pill, and both are active after building. Whoever holds `on`
    // and `off` has to leave just one of them showing.
    eng::GameObject& offPill =
        panel(s, offName, b, {{1.0f, 0.5f}, {-75.0f, 0.0f}, {110.0f, 46.0f}}, kOff);
    offPill.require<eng::Image>().cornerRadius = 23.0f;
    boldLabel(s, offName + "Text", offPill, "OFF", {{0.5f, 0.5f}, {0, 0}, {110.0f, 46.0f}}, 26.0f,
              kMuted);
    // `on` and `off` are the caller's own fields, here members of MenuScreen, filled in so that it
    // can switch the pills later.
    on = onPill;
    off = offPill;
    return b;
}

// Expects a value of zero or more: a minus sign would be counted as a digit when the commas are
// placed.
std::string thousands(int value) {
    const std::string digits = std::to_string(value);
    // A comma before every digit that has a whole multiple of three after it.
    std::string out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // For 12500 the comma goes in at k = 2, where three digits remain, giving "12,500". The
        // test for k > 0 keeps 500 from becoming ",500".
        if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
        out += digits[k];
    }
    return out;
}

// One figure of a quad: caption, value and a bar against the best of the five.
void specLine(eng::Scene& s, eng::GameObject& panelObj, const std::string& name,
              const std::string& caption, const std::string& value, float share, float y) {
    // `y` is the middle of the text line, measured from the panel's top; the bar follows 30 below
    // it. `share` is this quad's value divided by the best one.
    alignedLabel(s, name + "Caption", panelObj, caption,
                 {{0.0f, 0.0f}, {130.0f, y}, {220.0f, 34.0f}}, 22.0f, eng::Text::Align::Left,
                 kMuted, true);
    alignedLabel(s, name + "Value", panelObj, value, {{1.0f, 0.0f}, {-110.0f, y}, {180.0f, 34.0f}},
                 24.0f, eng::Text::Align::Right, colors::text, true);
    eng::GameObject& back = panel(s, name + "Bar", panelObj,
                                  {{0.5f, 0.0f}, {0.0f, y + 30.0f}, {340.0f, 12.0f}}, kBarBack);
    back.require<eng::Image>().cornerRadius = 6.0f;
    // Has the full size of the bar behind it; its length comes from `fillAmount`, not from the
    // rectangle.
    eng::GameObject& fill =
        panel(s, name + "Fill", back, {{0.5f, 0.5f}, {0, 0}, {340.0f, 12.0f}}, colors::button);
    auto& img = fill.require<eng::Image>();
    img.cornerRadius = 6.0f;
    img.fill = eng::Image::Fill::Horizontal;
    // At least a twentieth of the bar is drawn, so a very low figure still shows as a bar. The
    // best quad has a share of 1 and fills it.
    img.fillAmount = std::clamp(share, 0.05f, 1.0f);
}

// The figures panel of garage quad `i`, straight from the vehicle package.
eng::GameObject& specPanel(eng::Scene& s, eng::GameObject& garage, int i) {
    // `i` also picks the model and the offer, so the spec table, the quads on the turntable and
    // MenuScreen's offers must keep one order.
    const drive::QuadSpec& q = drive::kQuadSpecs[static_cast<std::size_t>(i)];
    // The bars compare the quads with one another: a quad's figure is divided by the highest in
    // the table, so changing one spec can move the bars on every panel. The divisions below need
    // at least one positive value for each figure.
    float maxSpeed = 0, maxPull = 0, maxGrip = 0, maxSteer = 0;
    for (const drive::QuadSpec& o : drive::kQuadSpecs) {
        maxSpeed = std::max(maxSpeed, o.topSpeed);
        // Force divided by mass is acceleration, so a light quad can lead here with a weaker
        // engine.
        maxPull = std::max(maxPull, o.engineForce / o.mass);
        maxGrip = std::max(maxGrip, o.grip);
        maxSteer = std::max(maxSteer, o.steerAngle);
    }
    const std::string n = std::to_string(i + 1);
    eng::GameObject& p = panel(s, "QuadSpec" + n, garage,
                               {{1.0f, 0.5f}, {-230.0f, -20.0f}, {400.0f, 470.0f}}, kSide);
    p.require<eng::Image>().cornerRadius = 20.0f;
    alignedLabel(s, "QuadNumber" + n, p, "QUAD " + n + " OF 5",
                 {{0.0f, 0.0f}, {130.0f, 38.0f}, {220.0f, 30.0f}}, 20.0f, eng::Text::Align::Left,
                 colors::button, true);
    alignedLabel(s, "QuadName" + n, p, std::string(q.name),
                 {{0.0f, 0.0f}, {200.0f, 78.0f}, {360.0f, 50.0f}}, 42.0f, eng::Text::Align::Left,
                 colors::accent, true);
    // The component is added to the label's own object, because RidingBadge writes the Text it
    // sits beside.
    auto& badge =
        alignedLabel(s, "Riding" + n, p, "", {{1.0f, 0.0f}, {-100.0f, 38.0f}, {180.0f, 30.0f}},
                     20.0f, eng::Text::Align::Right, kOn, true)
            .add<RidingBadge>();
    badge.index = i;
    // One buffer serves the four figures in turn; specLine takes a string, so the text is copied
    // before the next snprintf overwrites it.
    char buf[32];
    // Top speed is kept in metres per second; times 3.6 gives km/h, so 25 is shown as 90.
    std::snprintf(buf, sizeof buf, "%d km/h", static_cast<int>(std::lround(q.topSpeed * 3.6f)));
    specLine(s, p, "Speed" + n, "TOP SPEED", buf, q.topSpeed / maxSpeed, 130.0f);
    const float pull = q.engineForce / q.mass;
    std::snprintf(buf, sizeof buf, "%.1f m/s\xc2\xb2", static_cast<double>(pull));
    specLine(s, p, "Pull" + n, "ACCELERATION", buf, pull / maxPull, 196.0f);
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(q.grip));
    specLine(s, p, "Grip" + n, "GRIP", buf, q.grip / maxGrip, 262.0f);
    std::snprintf(buf, sizeof buf, "%d\xc2\xb0", static_cast<int>(std::lround(q.steerAngle)));
    specLine(s, p, "Steer" + n, "STEERING", buf, q.steerAngle / maxSteer, 328.0f);
    alignedLabel(s, "Weight" + n + "Caption", p, "WEIGHT",
                 {{0.0f, 0.0f}, {130.0f, 400.0f}, {220.0f, 34.0f}}, 22.0f, eng::Text::Align::Left,
                 kMuted, true);
    // The cast drops any fraction of the mass, while speed and steering are rounded to the nearest
    // whole number.
    alignedLabel(s, "Weight" + n + "Value", p, thousands(static_cast<int>(q.mass)) + " kg",
                 {{1.0f, 0.0f}, {-110.0f, 400.0f}, {180.0f, 34.0f}}, 24.0f, eng::Text::Align::Right,
                 colors::text, true);
    // Null for a quad that is not sold, which is then treated as the starter quad.
    const game::MenuScreen::QuadOffer* offer = game::MenuScreen::offer(i);
    auto& tag =
        alignedLabel(s, "Price" + n, p, offer ? thousands(offer->price) + " coins" : "Starter quad",
                     {{0.0f, 0.0f}, {200.0f, 440.0f}, {360.0f, 30.0f}}, 20.0f,
                     eng::Text::Align::Left, kCoin, true)
            .add<PriceTag>();
    // Without an offer the key stays empty, and PriceTag takes that as the mark of the starter
    // quad. The text given to the label above lasts until the tag's first Update.
    if (offer) {
        tag.key = std::string(offer->key);
        tag.price = thousands(offer->price) + " coins";
    }
    return p;
}

// The coin balance pill, top right.
eng::GameObject& coinBar(eng::Scene& s, eng::GameObject& root, game::MenuScreen& menu) {
    // An invisible holder over the whole screen, so that CoinBarFollower can switch the pill and
    // its icon with one call.
    eng::GameObject& bar = s.create("CoinBar", &root);
    bar.add<eng::UiRect>().fill();
    eng::GameObject& pill =
        panel(s, "CoinPill", bar, {{1.0f, 0.0f}, {-150.0f, 48.0f}, {250.0f, 62.0f}}, kSide);
    pill.require<eng::Image>().cornerRadius = 31.0f;
    eng::GameObject& coin =
        panel(s, "CoinIcon", pill, {{0.0f, 0.5f}, {34.0f, 0.0f}, {44.0f, 44.0f}}, kCoin);
    coin.require<eng::Image>().cornerRadius = 22.0f;
    eng::GameObject& inner = panel(s, "CoinIconInner", coin, {{0.5f, 0.5f}, {0, 0}, {28.0f, 28.0f}},
                                   {0.85f, 0.58f, 0.08f, 1.0f});
    inner.require<eng::Image>().cornerRadius = 14.0f;
    // The "0" is a placeholder; MenuScreen receives the Text so that it can write the balance.
    menu.CoinsTxt = textOf(alignedLabel(s, "CoinsTxt", pill, "0",
                                        {{1.0f, 0.5f}, {-100.0f, 0.0f}, {170.0f, 50.0f}}, 32.0f,
                                        eng::Text::Align::Right, colors::text, true));
    return bar;
}

// ---- screens -----------------------------------------------------------------

struct Screens {
    eng::GameObject* root = nullptr;  // the menu canvas
    // These pointers are collected while the screens are built, to wire up the back key and the
    // coin bar at the end. They own nothing, and the struct itself goes away when buildMenu
    // returns, so callbacks must not keep a reference to it.
    eng::GameObject* coinBar = nullptr;
    eng::GameObject* garage = nullptr;
    eng::Button* garageBack = nullptr;
    eng::Button* settingsBack = nullptr;
    eng::Button* languageBack = nullptr;
    eng::Button* privacyBack = nullptr;
    eng::Button* letsplayBack = nullptr;
    eng::Button* levelBack = nullptr;
    eng::Button* quitNo = nullptr;
};

// Accepts null, so a button wired to a screen that was not built simply shows nothing.
void show(eng::GameObject* o, bool on) {
    if (o) o->setActive(on);
}

// Has to run after the other screens. The garage, level select, settings and quit pointers are
// read here once; taken too early they would be null, and a button would hide the menu and open
// nothing.
void buildMainMenu(eng::Scene& s, game::MenuScreen& menu, Screens& sc) {
    eng::GameObject& m = s.create("MenuScr", sc.root);
    m.add<eng::UiRect>().fill();
    menu.MenuScr = m;
    // The side panel runs the window's whole height; its title and buttons stay
    // together in the middle of it.
    eng::GameObject& sidePanel =
        panel(s, "MenuSidePanel", m, {{0.0f, 0.5f}, {240.0f, 0.0f}, {480.0f, 760.0f}}, kSide);
    sidePanel.require<eng::Image>().cornerRadius = 0.0f;
    // The fixed place given above is overwritten: anchored from top to bottom at the left edge,
    // the panel keeps its width of 480 and takes whatever height the window has.
    auto& sideRect = sidePanel.require<eng::UiRect>();
    sideRect.anchorMin = {0.0f, 0.0f};
    sideRect.anchorMax = {0.0f, 1.0f};
    sideRect.offsetMin = {0.0f, 0.0f};
    sideRect.offsetMax = {480.0f, 0.0f};
    eng::GameObject& side = stage(s, "MenuSide", sidePanel, {480.0f, 760.0f});
    boldLabel(s, "Title", side, "MUDLINE", {{0.5f, 0.0f}, {0.0f, 150.0f}, {440.0f, 110.0f}}, 96.0f,
              colors::accent);
    label(s, "Subtitle", side, "OFF-ROAD QUAD RACING",
          {{0.5f, 0.0f}, {0.0f, 222.0f}, {440.0f, 40.0f}}, 26.0f, kMuted);
    panel(s, "TitleRule", side, {{0.5f, 0.0f}, {0.0f, 258.0f}, {120.0f, 6.0f}}, colors::button)
        .require<eng::Image>()
        .cornerRadius = 3.0f;

    // Copied into locals so that the callbacks hold the object pointers by value; `sc` does not
    // outlive the build.
    eng::GameObject* garage = sc.garage;
    eng::GameObject* levels = menu.LevelScr.get();
    eng::GameObject* settings = menu.SettingScr.get();
    bigButton(s, "OpenLevels", side, "PLAY", {{0.5f, 0.0f}, {0.0f, 350.0f}, {360.0f, 100.0f}},
              [&m, levels] {
                  m.setActive(false);
                  show(levels, true);
              });
    bigButton(
        s, "OpenGarage", side, "GARAGE", {{0.5f, 0.0f}, {0.0f, 470.0f}, {360.0f, 80.0f}},
        [&m, garage] {
            m.setActive(false);
            show(garage, true);
        },
        colors::buttonDark);
    bigButton(
        s, "OpenSettings", side, "SETTINGS", {{0.5f, 0.0f}, {0.0f, 566.0f}, {360.0f, 80.0f}},
        [&m, settings] {
            m.setActive(false);
            show(settings, true);
        },
        colors::buttonDark);
    // The menu is not hidden here, since the confirmation is drawn on a higher canvas and closing
    // it returns to whatever is below.
    eng::GameObject* quit = menu.QuitScr.get();
    bigButton(s, "OpenQuit", side, "QUIT", {{0.5f, 0.0f}, {0.0f, 656.0f}, {360.0f, 60.0f}},
              [quit] { show(quit, true); }, {0.14f, 0.15f, 0.18f, 0.95f});

    // Tour: play, once the settings are done.
    pointerHand(s, "hand4", side, {{0.5f, 0.0f}, {230.0f, 350.0f}, {}}, {-1.0f, 0.0f}, false);
    // Fetched by name without a check, so the name has to be unique in the scene, and the lookup
    // has to find an object that is already inactive.
    menu.hand4 = *s.find("hand4");
    pointerHand(s, "hand5", side, {{0.5f, 0.0f}, {230.0f, 470.0f}, {}}, {-1.0f, 0.0f}, false);
    menu.hand5 = *s.find("hand5");
    // The garage hint goes on its own after a while.
    menu.hand5->add<game::CloseObts>().time = 12;

    // Promotion, rating, sharing and the store row come from the links panel.
    buildMenuLinks(s, m);
}

// Must run before buildMainMenu, which takes `sc.garage` for its button. Quads and QuadSpecs are
// filled in the same order, so one index selects a model and its figures.
void buildGarage(eng::Scene& s, game::MenuScreen& menu, Screens& sc,
                 const std::array<eng::GameObject*, 5>& quads) {
    eng::GameObject& g = inactive(s.create("GarageScr", sc.root));
    g.add<eng::UiRect>().fill();
    sc.garage = &g;
    for (eng::GameObject* q : quads) menu.Quads.push_back(q);
    for (int i = 0; i < game::MenuScreen::kQuadCount; ++i)
        menu.QuadSpecs.push_back(&specPanel(s, g, i));

    boldLabel(s, "GarageTitle", g, "GARAGE", {{0.0f, 0.0f}, {290.0f, 48.0f}, {240.0f, 60.0f}},
              44.0f);
    sc.garageBack =
        bigButton(
            s, "Back", g, "\xe2\x86\x90 BACK", {{0.0f, 0.0f}, {90.0f, 48.0f}, {140.0f, 62.0f}},
            [&g, &menu] {
                // MenuScr is read at the press and not here, because the main menu is built after
                // the garage and is still empty at this point.
                g.setActive(false);
                show(menu.MenuScr.get(), true);
            },
            colors::buttonDark)
            .get<eng::Button>();

    // The arrows and the action button keep their places beside the quad on show,
    // which the showroom camera puts left of the middle on any window shape.
    eng::GameObject& stageBox = stage(s, "GarageStage", g);
    // The radius is set again to half of 96, which makes the arrow buttons circles instead of the
    // rounded squares bigButton gives.
    bigButton(
        s, "PreviousQuad", stageBox, "\xe2\x86\x90", {{0.0f, 0.5f}, {90.0f, 0.0f}, {96.0f, 96.0f}},
        [&menu] { menu.PreviousQuad(); }, colors::buttonDark)
        .require<eng::Image>()
        .cornerRadius = 48.0f;
    bigButton(
        s, "NextQuad", stageBox, "\xe2\x86\x92", {{0.0f, 0.5f}, {760.0f, 0.0f}, {96.0f, 96.0f}},
        [&menu] { menu.NextQuad(); }, colors::buttonDark)
        .require<eng::Image>()
        .cornerRadius = 48.0f;

    // Shared by the select and buy buttons, which lie exactly over each other, so only one should
    // show at a time. 425 is the middle between the arrows at 90 and 760.
    const Place action{{0.0f, 1.0f}, {425.0f, -72.0f}, {540.0f, 92.0f}};
    menu.SelectBtn =
        bigButton(s, "SelectBtn", stageBox, "SELECT", action, [&menu] { menu.SelectBrn(); });
    // SelectCaption writes the Text on its own object, so it goes on the child with the caption
    // and not on the button.
    for (eng::GameObject* c : menu.SelectBtn->children())
        if (c->get<eng::Text>()) c->add<SelectCaption>().menu = &menu;
    eng::GameObject& buy = bigButton(
        s, "BuyBtn", stageBox, "", action, [&menu] { menu.QuadPurchaser(); }, kBuy);
    menu.BuyBtn = buy;
    // The buy button is made without a caption; this label takes its place, and MenuScreen
    // receives it to fill in.
    menu.BuyPrice =
        textOf(boldLabel(s, "BuyPrice", buy, "", {{0.5f, 0.5f}, {0, 0}, {520.0f, 80.0f}}, 25.0f));
    // A hint that is on show only where the scene shows it.
    pointerHand(s, "hand2", stageBox, {{0.0f, 0.5f}, {760.0f, -90.0f}, {}}, {0.0f, 1.0f}, false);
    menu.hand2 = *s.find("hand2");
}

// Needs the language and privacy screens to exist already, as their pointers are copied for the
// two buttons in the right column.
void buildSettings(eng::Scene& s, game::MenuScreen& menu, Screens& sc) {
    eng::GameObject& root = canvas(s, "SettingsCanvas", kSettingsOrder);
    eng::GameObject& st = inactive(fullPanel(s, "SettingScr", root, kScreen));
    // Goes on the screen itself, so opening and closing the settings switches the garage camera.
    st.add<CoversTheWorld>();
    menu.SettingScr = st;
    boldLabel(s, "SettingsTitle", st, "SETTINGS", {{0.5f, 0.0f}, {0.0f, 52.0f}, {400.0f, 60.0f}},
              48.0f);
    sc.settingsBack = bigButton(
                          s, "CloseSettings", st, "\xe2\x86\x90 BACK",
                          {{0.0f, 0.0f}, {100.0f, 52.0f}, {160.0f, 62.0f}},
                          [&st, &menu] {
                              // Unlike the overlays, which merely hide themselves, the settings
                              // replace the main menu, so going back has to show it again.
                              st.setActive(false);
                              show(menu.MenuScr.get(), true);
                          },
                          colors::buttonDark)
                          .get<eng::Button>();

    // Left column: the game's own settings.
    // The two columns keep their reference places, centred on any window shape.
    eng::GameObject& columns = stage(s, "SettingsStage", st);
    // The local `game` does not get in the way of `game::MenuScreen` below: before `::` the
    // compiler looks only for namespaces and types.
    eng::GameObject& game =
        panel(s, "GameSettings", columns, {{0.0f, 0.0f}, {340.0f, 400.0f}, {600.0f, 580.0f}},
              {1.0f, 1.0f, 1.0f, 0.03f});
    game.require<eng::Image>().cornerRadius = 20.0f;
    alignedLabel(s, "AudioHeader", game, "AUDIO", {{0.0f, 0.0f}, {130.0f, 30.0f}, {220.0f, 30.0f}},
                 22.0f, eng::Text::Align::Left, colors::button, true);
    toggleRow(
        s, "MusicBtn", game, "MUSIC", 84.0f, [&menu] { menu.MusicBtn(); }, menu.MusicON,
        menu.MusicOFF, "MusicON", "MusicOFF");
    toggleRow(
        s, "SoundBtn", game, "SOUND", 160.0f, [&menu] { menu.SoundBtn(); }, menu.SoundON,
        menu.SoundOFF, "SoundON", "SoundOFF");

    alignedLabel(s, "GraphicsHeader", game, "GRAPHICS",
                 {{0.0f, 0.0f}, {130.0f, 222.0f}, {220.0f, 30.0f}}, 22.0f, eng::Text::Align::Left,
                 colors::button, true);
    eng::GameObject& sliderObj = s.create("QualitySlider", &game);
    sliderObj.add<eng::UiRect>().place({0.0f, 0.0f}, {250.0f, 272.0f}, {260.0f, 44.0f});
    auto& slider = sliderObj.add<eng::Slider>();
    // Whole steps from 0 to 4; the clamp below uses the same limits, so change them together.
    slider.minValue = 0.0f;
    slider.maxValue = 4.0f;
    slider.wholeNumbers = true;
    // The slider and its label start on the level in force, so they agree from the first frame.
    const eng::SavedStore& saved = s.engine().store();
    // While "onlyone" is 0 the stored quality is ignored and level 2 is used. Otherwise the stored
    // value is forced into range, so a 7 becomes 4.
    const int level = saved.getInt("onlyone") == 0 ? 2 : std::clamp(saved.getInt("Quality"), 0, 4);
    // Set without a notification and before the callback is attached, so building the screen does
    // not count as the player changing the quality.
    slider.setValueWithoutNotify(static_cast<float>(level));
    slider.onValueChanged = [&menu](float) { menu.GraphicBtn(); };
    menu.QualitySlider = slider;
    // The two step buttons move the slider instead of calling GraphicBtn, so dragging and stepping
    // share the slider's own change callback.
    bigButton(
        s, "QualityDown", game, "\xe2\x80\x93", {{0.0f, 0.0f}, {70.0f, 272.0f}, {56.0f, 56.0f}},
        [&slider] { slider.setValue(slider.value() - 1.0f); }, colors::buttonDark);
    bigButton(
        s, "QualityUp", game, "+", {{0.0f, 0.0f}, {430.0f, 272.0f}, {56.0f, 56.0f}},
        [&slider] { slider.setValue(slider.value() + 1.0f); }, colors::buttonDark);
    menu.QualityTxt =
        textOf(alignedLabel(s, "QualityTxt", game, game::MenuScreen::qualityName(level),
                            {{1.0f, 0.0f}, {-70.0f, 272.0f}, {110.0f, 44.0f}}, 26.0f,
                            eng::Text::Align::Center, colors::accent, true));

    alignedLabel(s, "ControlsHeader", game, "DRIVING CONTROLS",
                 {{0.0f, 0.0f}, {150.0f, 334.0f}, {260.0f, 30.0f}}, 22.0f, eng::Text::Align::Left,
                 colors::button, true);
    for (int i = 0; i < game::MenuScreen::kSchemeCount; ++i) {
        const std::string n = std::to_string(i);
        // Centres at 85, 228, 371 and 514: buttons 132 wide with gaps of 11.
        const float x = 85.0f + static_cast<float>(i) * 143.0f;
        eng::GameObject& b = button(
            s, "ControlerNumber" + n, game, "", {{0.0f, 0.0f}, {x, 384.0f}, {132.0f, 60.0f}},
            [&menu, i] { menu.ControlerNumber(i); }, colors::buttonDark);
        b.require<eng::Image>().cornerRadius = 14.0f;
        // A highlight of the button's own size laid over it, hidden until the scheme is chosen. It
        // takes no presses, so the button underneath still works.
        eng::GameObject& on = inactive(
            panel(s, "ContBtnON" + n, b, {{0.5f, 0.5f}, {0, 0}, {132.0f, 60.0f}}, colors::button));
        on.require<eng::Image>().cornerRadius = 14.0f;
        on.require<eng::Image>().raycastTarget = false;
        // Added in scheme order, so entry i belongs to ControlerNumber(i).
        menu.ContBtnON.push_back(&on);
        boldLabel(s, "ControlerNumber" + n + "Caption", b,
                  kSchemeNames[static_cast<std::size_t>(i)],
                  {{0.5f, 0.5f}, {0, 0}, {132.0f, 60.0f}}, 21.0f);
    }

    alignedLabel(s, "NameHeader", game, "RIDER NAME",
                 {{0.0f, 0.0f}, {130.0f, 446.0f}, {220.0f, 30.0f}}, 22.0f, eng::Text::Align::Left,
                 colors::button, true);
    eng::GameObject& entryObj = s.create("playerNametxt", &game);
    entryObj.add<eng::UiRect>().place({0.0f, 0.0f}, {200.0f, 500.0f}, {340.0f, 56.0f});
    auto& entry = entryObj.add<eng::TextEntry>();
    entry.characterLimit = game::MenuScreen::kNameCharacters;
    entry.placeholder = "Type your name";
    menu.playerNametxt = entry;
    // Keyboard and controller focus reach the field as a button: pressing it starts the edit.
    entryObj.add<eng::Button>().onClick = [&entry] { entry.focused = true; };
    // This handler is replaced at the end of the function, once the "Saved" notice it has to show
    // exists.
    bigButton(s, "PlayerName", game, "SAVE", {{0.0f, 0.0f}, {450.0f, 500.0f}, {140.0f, 56.0f}},
              [&menu] { menu.PlayerName(); });
    alignedLabel(s, "RidingAs", game, "RIDING AS",
                 {{0.0f, 0.0f}, {130.0f, 552.0f}, {220.0f, 30.0f}}, 18.0f, eng::Text::Align::Left,
                 kMuted, true);
    menu.playerNameSet = textOf(alignedLabel(s, "playerNameSet", game, "",
                                             {{0.0f, 0.0f}, {360.0f, 552.0f}, {300.0f, 30.0f}},
                                             22.0f, eng::Text::Align::Left, colors::accent, true));

    // Right column: the desktop's controls and display settings, and the notices.
    eng::GameObject& desk =
        panel(s, "DesktopArea", columns, {{1.0f, 0.0f}, {-340.0f, 400.0f}, {600.0f, 580.0f}},
              {1.0f, 1.0f, 1.0f, 0.03f});
    desk.require<eng::Image>().cornerRadius = 20.0f;
    // Copied now, so both overlays must already be built; otherwise the pointers would be null and
    // the buttons would do nothing.
    eng::GameObject* language = menu.LanguageScr.get();
    eng::GameObject* privacy = menu.PrivacyPanel.get();
    bigButton(
        s, "OpenLanguage", desk, "LANGUAGE", {{0.0f, 1.0f}, {155.0f, -50.0f}, {270.0f, 60.0f}},
        [language] { show(language, true); }, colors::buttonDark);
    bigButton(
        s, "OpenPrivacy", desk, "PRIVACY", {{1.0f, 1.0f}, {-155.0f, -50.0f}, {270.0f, 60.0f}},
        [privacy] { show(privacy, true); }, colors::buttonDark);
    buildControlsPanel(s, st);
    alignedLabel(s, "DesktopHeader", desk, "MORE SETTINGS",
                 {{0.0f, 0.0f}, {170.0f, 30.0f}, {300.0f, 30.0f}}, 22.0f, eng::Text::Align::Left,
                 colors::button, true);

    // Tour: the settings' hints.
    pointerHand(s, "hand1", game, {{0.0f, 0.0f}, {371.0f, 326.0f}, {}}, {0.0f, 1.0f}, false);
    menu.hand1 = *s.find("hand1");
    // The back button ends at 180 and the pointer starts at 198, so it sits just to the right of
    // the button, pointing left at it.
    pointerHand(s, "hand3", st, {{0.0f, 0.0f}, {230.0f, 52.0f}, {}}, {-1.0f, 0.0f}, false);
    menu.hand3 = *s.find("hand3");
    // Saving a name confirms it with a short notice, and puts the settings hints away.
    eng::GameObject& saved2 =
        inactive(boldLabel(s, "NameSavedNotice", game, "\xe2\x9c\x93 Saved",
                           {{1.0f, 0.0f}, {-80.0f, 552.0f}, {120.0f, 30.0f}}, 20.0f, kOn));
    // It sits on the notice, so it comes into play when the notice is shown; the pointers must
    // exist before they are handed over here.
    auto& fade = saved2.add<game::CLoseObtsNew>();
    fade.Second = *menu.hand1;
    fade.third = *menu.hand3;
    eng::Button& save = s.find("PlayerName")->require<eng::Button>();
    // Replaces the handler given when the button was made, so PlayerName has to be called here
    // again.
    save.onClick = [&menu, &saved2] {
        menu.PlayerName();
        // Switched off and on again so that saving a second time while the notice is still up
        // counts as showing it anew.
        saved2.setActive(false);
        saved2.setActive(true);
    };
}

void buildLanguage(eng::Scene& s, game::MenuScreen& menu, Screens& sc) {
    eng::GameObject& root = canvas(s, "LanguageCanvas", kLanguageOrder);
    // Closing this overlay just hides it, because the screen it was opened from stays active
    // underneath.
    eng::GameObject& scr = inactive(fullPanel(s, "LanguageScr", root, {0.0f, 0.0f, 0.0f, 0.7f}));
    menu.LanguageScr = scr;
    eng::GameObject& card = modalCard(s, "LanguageCard", scr, {560.0f, 380.0f});
    boldLabel(s, "LanguageTitle", card, "LANGUAGE", {{0.5f, 0.0f}, {0.0f, 62.0f}, {500.0f, 60.0f}},
              44.0f);
    eng::GameObject& choice =
        panel(s, "LanguageEnglish", card, {{0.5f, 0.0f}, {0.0f, 160.0f}, {440.0f, 72.0f}},
              colors::button);
    choice.require<eng::Image>().cornerRadius = 16.0f;
    boldLabel(s, "LanguageEnglishName", choice, "English  \xe2\x9c\x93",
              {{0.5f, 0.5f}, {0, 0}, {440.0f, 70.0f}}, 32.0f);
    label(s, "LanguageNote", card, "More languages are on the way.",
          {{0.5f, 0.0f}, {0.0f, 222.0f}, {500.0f, 34.0f}}, 22.0f, kMuted);
    sc.languageBack =
        bigButton(s, "CloseLanguage", card, "CONTINUE",
                  {{0.5f, 1.0f}, {0.0f, -58.0f}, {300.0f, 76.0f}}, [&scr] { scr.setActive(false); })
            .get<eng::Button>();
    // The button reaches 150 from the middle and the pointer starts at 168, so it stands to the
    // right of CONTINUE, pointing left at it.
    pointerHand(s, "handLang", card, {{0.5f, 1.0f}, {200.0f, -58.0f}, {}}, {-1.0f, 0.0f}, false);
    menu.handLang = *s.find("handLang");
}

void buildPrivacy(eng::Scene& s, game::MenuScreen& menu, Screens& sc) {
    eng::GameObject& root = canvas(s, "PrivacyCanvas", kPrivacyOrder);
    eng::GameObject& scr = inactive(fullPanel(s, "PrivacyPanel", root, {0.0f, 0.0f, 0.0f, 0.7f}));
    menu.PrivacyPanel = scr;
    eng::GameObject& card = modalCard(s, "PrivacyCard", scr, {720.0f, 440.0f});
    boldLabel(s, "PrivacyTitle", card, "YOUR PRIVACY",
              {{0.5f, 0.0f}, {0.0f, 62.0f}, {640.0f, 60.0f}}, 44.0f);
    label(s, "PrivacyText", card,
          "Mudline keeps your progress and settings on this\n"
          "computer. Ads come from our own house network and\n"
          "nothing about you leaves the game.",
          {{0.5f, 0.0f}, {0.0f, 176.0f}, {660.0f, 120.0f}}, 24.0f, kMuted);
    // The link brings its own RateUs, so it can be added here, long before buildMenuLinks runs. At
    // 150 above the bottom it clears the ACCEPT button, whose top is at 98.
    addPrivacyLink(s, card, {0.5f, 1.0f}, {0.0f, -150.0f});
    sc.privacyBack =
        bigButton(s, "ClosePrivacy", card, "ACCEPT",
                  {{0.5f, 1.0f}, {0.0f, -60.0f}, {300.0f, 76.0f}}, [&scr] { scr.setActive(false); })
            .get<eng::Button>();
}

void buildLetsplay(eng::Scene& s, game::MenuScreen& menu, Screens& sc) {
    eng::GameObject& root = canvas(s, "LetsplayCanvas", kLetsplayOrder);
    // On a canvas above the menus but below the settings, so the settings and the overlays cover
    // this prompt if they are open too.
    eng::GameObject& scr = inactive(fullPanel(s, "Letsplay", root, {0.0f, 0.0f, 0.0f, 0.6f}));
    menu.Letsplay = scr;
    eng::GameObject& card = modalCard(s, "LetsplayCard", scr, {620.0f, 360.0f});
    boldLabel(s, "LetsplayTitle", card, "READY TO RIDE?",
              {{0.5f, 0.0f}, {0.0f, 66.0f}, {580.0f, 60.0f}}, 46.0f, colors::accent);
    label(s, "LetsplayText", card,
          "Your quad is fuelled up.\nPress PLAY and pick your first level.",
          {{0.5f, 0.0f}, {0.0f, 160.0f}, {580.0f, 80.0f}}, 26.0f, kMuted);
    // Only closes the prompt; it does not start a race or open the level select.
    sc.letsplayBack =
        bigButton(s, "CloseLetsplay", card, "LET'S GO",
                  {{0.5f, 1.0f}, {0.0f, -56.0f}, {300.0f, 76.0f}}, [&scr] { scr.setActive(false); })
            .get<eng::Button>();
}

void buildQuit(eng::Scene& s, game::MenuScreen& menu, Screens& sc) {
    eng::GameObject& root = canvas(s, "QuitCanvas", kQuitOrder);
    eng::GameObject& scr = inactive(fullPanel(s, "QuitScr", root, {0.0f, 0.0f, 0.0f, 0.7f}));
    menu.QuitScr = scr;
    eng::GameObject& card = modalCard(s, "QuitCard", scr, {560.0f, 300.0f});
    boldLabel(s, "QuitTitle", card, "QUIT MUDLINE?", {{0.5f, 0.0f}, {0.0f, 80.0f}, {500.0f, 60.0f}},
              46.0f);
    label(s, "QuitText", card, "Your progress is saved.",
          {{0.5f, 0.0f}, {0.0f, 132.0f}, {500.0f, 34.0f}}, 24.0f, kMuted);
    // Yes commits the store and quits.
    auto& rate = scr.add<game::RateUs>();
    bigButton(s, "QuitBtn", card, "QUIT", {{0.5f, 1.0f}, {-130.0f, -62.0f}, {220.0f, 76.0f}},
              [&rate] { rate.QuitBtn(); });
    // Kept for MenuBackKey, which presses this button on the second Escape.
    sc.quitNo = bigButton(
                    s, "CloseQuit", card, "STAY", {{0.5f, 1.0f}, {130.0f, -62.0f}, {220.0f, 76.0f}},
                    [&scr] { scr.setActive(false); }, colors::buttonDark)
                    .get<eng::Button>();
}

// The coin pill shows with the main menu and the garage only (the level select has
// its own balance).
class CoinBarFollower : public eng::Component {
  public:
    eng::GameObject* bar = nullptr;
    std::vector<eng::GameObject*> with;
    // Runs after the Updates, so a screen opened or closed in one of them is followed in the same
    // frame.
    void LateUpdate() override {
        bool on = false;
        // One open screen is enough. Null entries are skipped.
        for (eng::GameObject* o : with) on = on || (o && o->activeInHierarchy());
        // Called only when the state really changes. This component must not sit on the bar: once
        // hidden, it could not bring itself back.
        if (bar && bar->activeSelf() != on) bar->setActive(on);
    }
};

}  // namespace

// The order of the calls matters, because the builders pass raw pointers along: the overlays, then
// the settings that open them, then the garage, and last the main menu that opens the rest.
void buildMenu(eng::Scene& s) {
    // The controller comes first, so its opening sequence runs before anything else wakes.
    eng::GameObject& controller = s.create("MenuController");
    auto& menu = controller.add<game::MenuScreen>();

    eng::GameObject& music = s.create("backgrndMusic");
    auto& source = music.add<eng::AudioSource>();
    source.clip = "music_menu";
    source.loop = true;
    source.playOnAwake = true;
    // MenuScreen gets the source itself, so it can control the music directly.
    menu.backgrndMusic = source;

    const std::array<eng::GameObject*, 5> quads = buildShowroom(s);

    Screens sc;
    eng::GameObject& root = canvas(s, "MenuCanvas", kMenuOrder);
    sc.root = &root;
    // The overlays first, so the screens below can wire buttons that open them.
    buildQuit(s, menu, sc);
    // Both this and the language screen come before buildSettings, which copies their pointers.
    buildPrivacy(s, menu, sc);
    buildLanguage(s, menu, sc);
    buildLetsplay(s, menu, sc);

    eng::GameObject& levels = buildLevelSelect(s, root);
    // Must be set before buildMainMenu, which wires PLAY to it.
    menu.LevelScr = levels;
    eng::GameObject* bar = &coinBar(s, root, menu);
    sc.coinBar = bar;
    buildSettings(s, menu, sc);
    buildGarage(s, menu, sc, quads);
    // The showroom was built before the garage screen existed, so its camera learns of it here;
    // without this it would never slide over.
    s.find("GarageCamera")->require<ShowroomCamera>().garage = sc.garage;
    buildMainMenu(s, menu, sc);
    // Found by path, since other screens have a "Back" object too. If it is missing, the pointer
    // stays null and Escape does nothing on the level select.
    sc.levelBack = s.find("LevelScr/Back") ? s.find("LevelScr/Back")->get<eng::Button>() : nullptr;

    // Tour on the level select: the first level, then the race button. The pointers sit
    // on the screen itself, over everything on it, beside the buttons they point at.
    const auto beside = [&s](const char* name, glm::vec2 side) {
        // `side` says where the pointer goes: {0, 1} is below the target, {-1, 0} to its left. If
        // the target is not there, a fixed box near the middle stands in.
        eng::GameObject* o = s.find(std::string("LevelScr/") + name);
        const eng::UiBox b = o ? eng::ui::boxOf(*o) : eng::UiBox{600.0f, 320.0f, 80.0f, 80.0f};
        const glm::vec2 centre{b.x + b.w * 0.5f, b.y + b.h * 0.5f};
        const glm::vec2 half{b.w * 0.5f + 30.0f, b.h * 0.5f + 30.0f};
        // The position is measured from the top left corner of the level select screen; the size
        // is left empty because pointerHand sets its own.
        return Place{{0.0f, 0.0f}, centre + side * half, {}};
    };
    // For these three pointers the arrow is the opposite of the side: the one below points up, the
    // one on the left points right, and the one above points down.
    pointerHand(s, "level1hand", levels, beside("Level1", {0.0f, 1.0f}), {0.0f, -1.0f}, false);
    pointerHand(s, "level2hand", levels, beside("loadScene", {-1.0f, 0.0f}), {1.0f, 0.0f}, false);
    pointerHand(s, "level3hand", levels, beside("loadScene", {0.0f, -1.0f}), {0.0f, 1.0f}, false);
    menu.level1hand = *s.find("level1hand");
    menu.level2hand = *s.find("level2hand");
    menu.level3hand = *s.find("level3hand");

    auto& follower = controller.add<CoinBarFollower>();
    follower.bar = bar;
    // Filled in after both screens have been built, since the pointers are copied now and a null
    // one would never count as open.
    follower.with = {menu.MenuScr.get(), sc.garage};

    // On the controller and not on a screen, so it keeps running whichever screens are hidden.
    auto& back = controller.add<MenuBackKey>();
    back.quit = menu.QuitScr.get();
    back.quitNo = sc.quitNo;
    // The menu's own panels over the screens: more games, share, controls and display.
    auto panelWithClose = [&s](const char* panelName, const char* closeName) {
        // Either name may be missing. Without the panel the loop below leaves the entry out;
        // without the close button it is kept with a null `back`.
        eng::GameObject* panel = s.find(panelName);
        eng::GameObject* close = s.find(closeName);
        return MenuBackKey::Screen{panel, close ? close->get<eng::Button>() : nullptr};
    };
    // These go first in the list because they open over the screens added below, so Escape has to
    // close them before the settings or a menu screen.
    for (const auto& [panelName, closeName] :
         {std::pair{"MoreGamesPanel", "CloseMoreGames"}, std::pair{"SharePanel", "CloseShare"},
          std::pair{"DesktopSettings", "CloseDesktopSettings"}})
        if (MenuBackKey::Screen sc2 = panelWithClose(panelName, closeName); sc2.screen)
            back.screens.push_back(sc2);
    // Kept in the order of the canvases from top to bottom: privacy at 20, language at 15,
    // settings at 10, the prompt at 5, then the screens of the menu canvas. With the privacy
    // notice open over the settings, Escape must reach the notice first.
    back.screens.insert(back.screens.end(), {
                                                {menu.PrivacyPanel.get(), sc.privacyBack},
                                                {menu.LanguageScr.get(), sc.languageBack},
                                                {menu.SettingScr.get(), sc.settingsBack},
                                                {menu.Letsplay.get(), sc.letsplayBack},
                                                {sc.garage, sc.garageBack},
                                                {menu.LevelScr.get(), sc.levelBack},
                                            });
    buildAdOverlay(s);
}

}  // namespace content
