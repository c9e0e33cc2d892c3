#pragma once
// A circuit as data: a closed centre line of control points and the features placed
// along it by distance, read from a small text format, and the smoothed line the
// geometry is built from.
//
// The format, one command per line ('#' starts a comment, blank lines are ignored):
//
//   track NAME                          a name for messages (optional)
//   ground Y                            height of the ground plane (default 0)
//   point X Z Y HALFWIDTH BANK SURFACE  a control point of the centre line, in driving
//                                       order of the forward direction; BANK in degrees,
//                                       positive lifts the left edge (leans the road into
//                                       a right-hand bend); SURFACE is asphalt, concrete,
//                                       dirt, mud or grass and holds until the next point
//   finish S                            the finish line, S metres along the line from the
//                                       first point (forward direction)
//   grid S                              the rear row of the forward grid, 12-40 m past the
//                                       finish; the backward grid mirrors it about the finish
//   checkpoint S [forward|backward|both]  a checkpoint gate (default both; each direction
//                                       numbers its gates in its own driving order)
//   ramp S LENGTH HEIGHT [forward|backward|both]  a jump wedge centred at S, rising in the
//                                       driving direction to a lip of HEIGHT metres
//   wall FROM TO left|right|both        side walls from FROM to TO metres (forward sides)
//   corner-walls RADIUS                 walls on the outside of bends tighter than RADIUS
//                                       metres (default 75; 0 turns them off)
//   grid-barrier HEIGHT                 height of the one-way kicker between the finish
//                                       and each grid (default 1.5)
//   waypoint-spacing METRES             target distance between AI waypoints (default 55)
//
// Pickups and obstacles, placed per layout (the race switches on one of four):
//
//   coin S [LATERAL [COUNT [SPACING [LAYOUTS [DIR]]]]]     a coin, or a row of COUNT
//   nos S LATERAL [COUNT [SPACING [LAYOUTS [DIR]]]]        a blue nitro bottle
//   nosyellow S LATERAL [COUNT [SPACING [LAYOUTS [DIR]]]]  a gold nitro bottle
//   barrel | rock | cone S LATERAL [COUNT [SPACING [LAYOUTS [DIR]]]]  an obstacle
//
//   S is metres along the line from the first point; LATERAL metres from the centre
//   line, positive to the right of the forward direction (default 0); a row runs
//   SPACING metres apart (default 5) towards increasing S; LAYOUTS lists the layouts
//   that have it as digits 0-3 ("013") or "all" (the default); DIR is forward,
//   backward or both (the default). Each must stand on the road, and nothing may
//   stand in the finish or within 60 m past a grid it is raced from.
//
// Every number must be finite and in range; mistakes are reported with their line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace content::track {

// Concrete drives like asphalt (the same hard surface id) and looks paler.
enum class Surface : uint8_t { Asphalt, Dirt, Mud, Grass, Concrete };
std::string_view surfaceName(Surface s);

// Which driving direction a feature belongs to.
enum class Directions : uint8_t { Both, Forward, Backward };

struct ControlPoint {
    float x = 0.0f, z = 0.0f, y = 0.0f;
    float halfWidth = 8.0f;
    float bankDegrees = 0.0f;
    Surface surface = Surface::Asphalt;
    int line = 0;  // source line, for messages
};

struct RampDef {
    float s = 0.0f;  // centre of the wedge along the line
    float length = 10.0f;
    float height = 1.4f;
    Directions directions = Directions::Both;
    int line = 0;
};

struct CheckpointDef {
    float s = 0.0f;
    Directions directions = Directions::Both;
    int line = 0;
};

struct WallDef {
    float from = 0.0f, to = 0.0f;
    bool left = true, right = true;
    int line = 0;
};

// Things a layout places along the road: pickups first, then obstacles.
enum class ItemKind : uint8_t { Coin, Nos, NosYellow, Barrel, Rock, Cone };
constexpr int kLayoutCount = 4;
constexpr uint8_t kAllLayouts = 0x0F;
// The command that places the kind ("coin", "nosyellow", ...).
std::string_view itemCommand(ItemKind k);
inline bool isPickup(ItemKind k) {
    return k == ItemKind::Coin || k == ItemKind::Nos || k == ItemKind::NosYellow;
}

struct ItemDef {
    ItemKind kind = ItemKind::Coin;
    float s = 0.0f;
    float lateral = 0.0f;
    int count = 1;
    float spacing = 5.0f;
    uint8_t layouts = kAllLayouts;  // bit i: layout i has it
    Directions directions = Directions::Both;
    int line = 0;
};

struct TrackDef {
    std::string name = "track";
    float groundY = 0.0f;
    std::vector<ControlPoint> points;
    float finishS = 0.0f;
    int finishLine = 0;
    float gridS = 0.0f;
    int gridLine = 0;
    std::vector<CheckpointDef> checkpoints;
    std::vector<RampDef> ramps;
    std::vector<WallDef> walls;
    std::vector<ItemDef> items;
    float cornerWallRadius = 75.0f;
    float gridBarrierHeight = 1.5f;
    float waypointSpacing = 55.0f;
};

// Limits on what a data file may ask for.
constexpr std::size_t kMaxTextBytes = 1u << 20;
constexpr std::size_t kMaxPoints = 4096;
constexpr std::size_t kMaxFeatures = 256;  // of each kind (items: lines of all kinds)
constexpr int kMaxRow = 40;                // items in one row
// A lap is at most 10 km long (buildGeometry refuses longer ones: placing the AI
// line takes time in proportion to the square of the lap).

struct ParseResult {
    std::optional<TrackDef> track;
    std::string error;  // "line 7: point: Z 'abc' is not a number"
    bool ok() const { return track.has_value(); }
};

ParseResult parseTrack(std::string_view text);

// The smoothed centre line, resampled at an even spacing.
struct Sample {
    glm::vec3 pos{0.0f};         // centre of the road surface
    glm::vec3 tangent{0, 0, 1};  // unit, horizontal, forward driving direction
    glm::vec3 right{1, 0, 0};    // unit, horizontal
    float s = 0.0f;              // distance along the line from the first point
    float slope = 0.0f;          // dy/ds
    float halfWidth = 8.0f;
    float bankDegrees = 0.0f;
    float curvature = 0.0f;  // 1/m, positive when the forward line turns right (smoothed)
    Surface surface = Surface::Asphalt;
    int point = 0;  // index of the control point the sample's segment starts at
};

struct SampledLine {
    std::vector<Sample> samples;  // closed: the last joins the first
    float length = 0.0f;
    float spacing = 0.0f;

    std::size_t size() const { return samples.size(); }
    const Sample& operator[](std::size_t i) const { return samples[i % samples.size()]; }
    // Wraps any distance into [0, length).
    float wrap(float s) const;
    // The line at distance s, interpolated between samples.
    Sample at(float s) const;
    // Height of the road surface at lateral offset `lateral` (forward right positive).
    static float surfaceHeight(const Sample& f, float lateral);
    static glm::vec3 surfacePoint(const Sample& f, float lateral);
    // Unit normal of the banked road surface.
    static glm::vec3 surfaceUp(const Sample& f);
    // Unit forward direction along the surface, slope included.
    static glm::vec3 surfaceForward(const Sample& f);
    // Index of the sample nearest to `p`, measured horizontally.
    std::size_t nearest(const glm::vec3& p) const;
};

// Centripetal Catmull-Rom through the control points, resampled every ~`step` metres.
// Needs a definition that parsed (at least four points, none doubled).
SampledLine sampleLine(const TrackDef& def, float step = 2.0f);

// The words of one line of a circuit's or a scenery's text, split at spaces and tabs.
std::vector<std::string_view> splitWords(std::string_view line);

// Calls `fn(lineNo, words)` for each line of a circuit's or a scenery's text that has
// words once its `#` comment and a trailing CR are cut; lines count from 1.
template <typename Fn>
void forEachWordLine(std::string_view text, Fn&& fn) {
    int lineNo = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (const std::size_t hash = raw.find('#'); hash != std::string_view::npos)
            raw = raw.substr(0, hash);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::vector<std::string_view> words = splitWords(raw);
        if (!words.empty()) fn(lineNo, words);
    }
}

}  // namespace content::track
