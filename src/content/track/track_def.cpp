/*
 * Turns the text of a track into a checked TrackDef, and a TrackDef into a closed line of evenly
 * spaced samples. parseTrack hands the text to parseInto, which wraps each line of words in a
 * LineParser; the first bad value throws Bad, and parseTrack turns that into an error message.
 * sampleLine runs a spline through the control points, resamples it by length, then derives
 * direction, slope and curvature from neighbouring samples. The SampledLine methods answer queries
 * on that result: a position along the lap, a point on the banked road, or the sample nearest to a
 * place.
 */
#include "content/track/track_def.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <system_error>

namespace content::track {

// These words are also the spelling the parser accepts: LineParser::surface compares its token
// with each of them. Changing one changes the text format.
std::string_view surfaceName(Surface s) {
    switch (s) {
        case Surface::Asphalt:
            return "asphalt";
        case Surface::Dirt:
            return "dirt";
        case Surface::Mud:
            return "mud";
        case Surface::Grass:
            return "grass";
        case Surface::Concrete:
            return "concrete";
    }
    return "asphalt";
}

// The word that starts an item's line in the track text. parseInto finds the kind by comparing the
// command with these, so each must differ from the others and from the other commands.
std::string_view itemCommand(ItemKind k) {
    switch (k) {
        case ItemKind::Coin:
            return "coin";
        case ItemKind::Nos:
            return "nos";
        case ItemKind::NosYellow:
            return "nosyellow";
        case ItemKind::Barrel:
            return "barrel";
        case ItemKind::Rock:
            return "rock";
        case ItemKind::Cone:
            return "cone";
    }
    return "coin";
}

namespace {

// The kinds parseInto searches. A kind left out of this list is reported as an unknown command,
// even if itemCommand has a word for it.
constexpr ItemKind kItemKinds[] = {ItemKind::Coin,   ItemKind::Nos,  ItemKind::NosYellow,
                                   ItemKind::Barrel, ItemKind::Rock, ItemKind::Cone};

// A parse error; caught in parseTrack and turned into its message.
struct Bad {
    std::string message;
};

std::string show(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    return buf;
}

// Shows a token from the file safely: control bytes escaped, long ones cut.
std::string quote(std::string_view tok) {
    std::string out = "'";
    for (std::size_t i = 0; i < tok.size() && i < 40; ++i) {
        // Without the unsigned cast, bytes above 0x7f could be negative where char is signed and
        // would be escaped as control bytes. As written they pass through unchanged.
        unsigned char c = static_cast<unsigned char>(tok[i]);
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (tok.size() > 40) out += "...";
    return out + "'";
}

// One command line split into words, with checked conversions that report errors under its line
// number and command. The words are views into the track text, so a parser must not outlive that
// text.
class LineParser {
  public:
    LineParser(int line, std::string_view command, std::vector<std::string_view> args)
        : line_(line), command_(command), args_(std::move(args)) {}

    // Being noreturn lets surface and directions end in a call to this without a return value.
    [[noreturn]] void fail(const std::string& what) const {
        throw Bad{"line " + std::to_string(line_) + ": " + std::string(command_) + ": " + what};
    }

    // Call this before number, surface or word: they index args_ without a bounds check.
    // directions and layouts check the index themselves, because their values may be omitted.
    void arity(std::size_t least, std::size_t most, const char* usage) const {
        if (args_.size() < least || args_.size() > most)
            fail("needs " + std::string(usage) + ", got " + std::to_string(args_.size()) +
                 (args_.size() == 1 ? " value" : " values"));
    }

    // Accepts a token only if the whole of it is a number: "12abc" stops early and fails the end
    // test, and from_chars takes no leading plus sign.
    float number(std::size_t i, const char* what, float lo, float hi) const {
        std::string_view tok = args_[i];
        float v = 0.0f;
        auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
        // from_chars reads "nan" and "inf" successfully, so they are caught here. A NaN would
        // otherwise slip through the range test below, since both of its comparisons would be
        // false.
        if (ec == std::errc::result_out_of_range || (ec == std::errc() && !std::isfinite(v)))
            fail(std::string(what) + " " + quote(tok) + " is not a finite number");
        if (ec != std::errc() || end != tok.data() + tok.size())
            fail(std::string(what) + " " + quote(tok) + " is not a number");
        if (v < lo || v > hi)
            fail(std::string(what) + " " + show(v) + " is out of range (" + show(lo) + " to " +
                 show(hi) + ")");
        return v;
    }

    Surface surface(std::size_t i) const {
        std::string_view tok = args_[i];
        for (Surface s :
             {Surface::Asphalt, Surface::Dirt, Surface::Mud, Surface::Grass, Surface::Concrete})
            if (tok == surfaceName(s)) return s;
        fail("unknown surface " + quote(tok) + " (asphalt, concrete, dirt, mud or grass)");
    }

    // An index past the last word means the value was omitted, which stands for both directions.
    Directions directions(std::size_t i) const {
        if (i >= args_.size()) return Directions::Both;
        std::string_view tok = args_[i];
        if (tok == "both") return Directions::Both;
        if (tok == "forward") return Directions::Forward;
        if (tok == "backward") return Directions::Backward;
        fail("unknown direction " + quote(tok) + " (forward, backward or both)");
    }

    // A whole number in [lo, hi].
    int count(std::size_t i, const char* what, int lo, int hi) const {
        // Reading through number means "3.0" counts as 3 while "2.5" is refused. The range is
        // checked before the cast to int, so the cast cannot overflow.
        float v = number(i, what, static_cast<float>(lo), static_cast<float>(hi));
        if (v != std::floor(v)) fail(std::string(what) + " " + show(v) + " is not a whole number");
        return static_cast<int>(v);
    }

    // "all", or layout digits 0-3 each at most once ("02").
    uint8_t layouts(std::size_t i) const {
        if (i >= args_.size()) return kAllLayouts;
        std::string_view tok = args_[i];
        if (tok == "all") return kAllLayouts;
        uint8_t mask = 0;
        for (char c : tok) {
            if (c < '0' || c >= '0' + kLayoutCount)
                fail("layouts " + quote(tok) + " must be digits 0 to 3 (\"013\") or 'all'");
            // Layout i is bit i, so "02" gives 1 | 4 = 5. The range test above must come first, as
            // it keeps the shift amount valid.
            uint8_t bit = static_cast<uint8_t>(1u << (c - '0'));
            if (mask & bit) fail("layouts " + quote(tok) + " names layout " + c + " twice");
            mask = static_cast<uint8_t>(mask | bit);
        }
        if (!mask) fail("layouts is empty");
        return mask;
    }

    std::size_t size() const { return args_.size(); }
    std::string_view word(std::size_t i) const { return args_[i]; }
    int line() const { return line_; }

  private:
    int line_;
    std::string_view command_;
    std::vector<std::string_view> args_;
};

constexpr float kMaxCoord = 20000.0f;
// Bounds distances along the line while parsing, when the lap's length is not yet known. A value
// that passes may still lie beyond the end of the lap.
constexpr float kMaxDistance = 100000.0f;

// Call before push_back: it fails when the list is already full, so the list never grows past
// kMaxFeatures.
template <class T>
void room(const std::vector<T>& v, const LineParser& p, const char* what) {
    if (v.size() >= kMaxFeatures)
        p.fail("too many " + std::string(what) + " (at most " + std::to_string(kMaxFeatures) + ")");
}

// Fills def line by line and throws Bad at the first problem, leaving def partly filled. Commands
// may come in any order, so the checks for missing parts wait until the whole text has been read.
void parseInto(std::string_view text, TrackDef& def) {
    if (text.size() > kMaxTextBytes)
        throw Bad{"track text is " + std::to_string(text.size()) + " bytes (at most " +
                  std::to_string(kMaxTextBytes) + ")"};
    // finish and grid detect a repeat by their stored line number, where zero means not given yet.
    // The waypoint spacing stores no line number, so it needs this flag.
    bool spacingSet = false;
    forEachWordLine(text, [&](int lineNo, const std::vector<std::string_view>& tok) {
        std::string_view cmd = tok.front();
        LineParser p(lineNo, cmd, {tok.begin() + 1, tok.end()});

        if (cmd == "track") {
            p.arity(1, 1, "1 value (NAME)");
            def.name.clear();
            // Keeps at most 64 bytes and replaces each one outside printable ASCII with an
            // underscore, so a two-byte UTF-8 letter becomes two underscores.
            for (char c : p.word(0).substr(0, 64)) def.name += (c >= 0x21 && c < 0x7f) ? c : '_';
        } else if (cmd == "ground") {
            p.arity(1, 1, "1 value (Y)");
            def.groundY = p.number(0, "Y", -1000.0f, 1000.0f);
        } else if (cmd == "point") {
            p.arity(6, 6, "6 values (X Z Y HALFWIDTH BANK SURFACE)");
            if (def.points.size() >= kMaxPoints)
                p.fail("too many points (at most " + std::to_string(kMaxPoints) + ")");
            ControlPoint c;
            c.x = p.number(0, "X", -kMaxCoord, kMaxCoord);
            c.z = p.number(1, "Z", -kMaxCoord, kMaxCoord);
            c.y = p.number(2, "Y", -1000.0f, 1000.0f);
            c.halfWidth = p.number(3, "HALFWIDTH", 2.0f, 40.0f);
            c.bankDegrees = p.number(4, "BANK", -30.0f, 30.0f);
            c.surface = p.surface(5);
            c.line = lineNo;
            // The distance is measured on the ground plane, so two points one above the other are
            // refused however far apart their heights are. Only the previous point is compared;
            // the closing pair is checked after the last line.
            if (!def.points.empty()) {
                const ControlPoint& prev = def.points.back();
                if (std::hypot(c.x - prev.x, c.z - prev.z) < 1.0f)
                    p.fail("closer than 1 m to the point on line " + std::to_string(prev.line));
            }
            def.points.push_back(c);
        } else if (cmd == "finish") {
            p.arity(1, 1, "1 value (S)");
            if (def.finishLine)
                p.fail("given twice (first on line " + std::to_string(def.finishLine) + ")");
            def.finishS = p.number(0, "S", 0.0f, kMaxDistance);
            def.finishLine = lineNo;
        } else if (cmd == "grid") {
            p.arity(1, 1, "1 value (S)");
            if (def.gridLine)
                p.fail("given twice (first on line " + std::to_string(def.gridLine) + ")");
            def.gridS = p.number(0, "S", 0.0f, kMaxDistance);
            def.gridLine = lineNo;
        } else if (cmd == "checkpoint") {
            p.arity(1, 2, "1 or 2 values (S [forward|backward|both])");
            room(def.checkpoints, p, "checkpoints");
            // Values in a braced list are evaluated left to right, so a bad S is reported before a
            // bad direction.
            def.checkpoints.push_back(
                {p.number(0, "S", 0.0f, kMaxDistance), p.directions(1), lineNo});
        } else if (cmd == "ramp") {
            p.arity(3, 4, "3 or 4 values (S LENGTH HEIGHT [forward|backward|both])");
            room(def.ramps, p, "ramps");
            RampDef r;
            r.s = p.number(0, "S", 0.0f, kMaxDistance);
            r.length = p.number(1, "LENGTH", 2.0f, 60.0f);
            r.height = p.number(2, "HEIGHT", 0.1f, 6.0f);
            r.directions = p.directions(3);
            r.line = lineNo;
            def.ramps.push_back(r);
        } else if (cmd == "wall") {
            p.arity(3, 3, "3 values (FROM TO left|right|both)");
            room(def.walls, p, "walls");
            WallDef w;
            // FROM and TO are each checked against the range but not against each other, so FROM
            // may be the larger.
            w.from = p.number(0, "FROM", 0.0f, kMaxDistance);
            w.to = p.number(1, "TO", 0.0f, kMaxDistance);
            std::string_view side = p.word(2);
            if (side == "left") {
                // A one-sided wall clears the flag of the opposite side; "both" leaves the flags
                // as WallDef sets them.
                w.right = false;
            } else if (side == "right") {
                w.left = false;
            } else if (side != "both") {
                p.fail("unknown side " + quote(side) + " (left, right or both)");
            }
            w.line = lineNo;
            def.walls.push_back(w);
        } else if (auto kind = std::find_if(std::begin(kItemKinds), std::end(kItemKinds),
                                            [&](ItemKind k) { return cmd == itemCommand(k); });
                   kind != std::end(kItemKinds)) {
            // Only a coin may leave out LATERAL; the other kinds need at least S and LATERAL.
            const bool coin = *kind == ItemKind::Coin;
            p.arity(coin ? 1 : 2, 6,
                    coin ? "1 to 6 values (S [LATERAL] [COUNT] [SPACING] [LAYOUTS] [DIR])"
                         : "2 to 6 values (S LATERAL [COUNT] [SPACING] [LAYOUTS] [DIR])");
            // The limit counts lines, not objects: a row with a COUNT above one is still one
            // entry.
            room(def.items, p, "pickups and obstacles");
            ItemDef it;
            it.kind = *kind;
            it.s = p.number(0, "S", 0.0f, kMaxDistance);
            // Optional values go by position, so giving LAYOUTS means giving COUNT and SPACING
            // too. For example "rock 120 -3 1 5 02 forward" is one rock at 120 m, lateral -3,
            // spacing 5, layout mask 5, forward only.
            if (p.size() > 1) it.lateral = p.number(1, "LATERAL", -40.0f, 40.0f);
            if (p.size() > 2) it.count = p.count(2, "COUNT", 1, kMaxRow);
            if (p.size() > 3) it.spacing = p.number(3, "SPACING", 0.5f, 100.0f);
            it.layouts = p.layouts(4);
            it.directions = p.directions(5);
            it.line = lineNo;
            def.items.push_back(it);
        } else if (cmd == "corner-walls") {
            p.arity(1, 1, "1 value (RADIUS)");
            def.cornerWallRadius = p.number(0, "RADIUS", 0.0f, 1000.0f);
        } else if (cmd == "grid-barrier") {
            p.arity(1, 1, "1 value (HEIGHT)");
            def.gridBarrierHeight = p.number(0, "HEIGHT", 1.0f, 4.0f);
        } else if (cmd == "waypoint-spacing") {
            p.arity(1, 1, "1 value (METRES)");
            if (spacingSet) p.fail("given twice");
            def.waypointSpacing = p.number(0, "METRES", 42.0f, 78.0f);
            spacingSet = true;
        } else {
            throw Bad{"line " + std::to_string(lineNo) + ": unknown command " + quote(cmd)};
        }
    });

    if (def.points.size() < 4)
        throw Bad{"track needs at least 4 points, got " + std::to_string(def.points.size())};
    const ControlPoint& first = def.points.front();
    const ControlPoint& last = def.points.back();
    // The line runs from the last point back to the first, so this pair needs the same minimum
    // distance as neighbours in the list.
    if (std::hypot(first.x - last.x, first.z - last.z) < 1.0f)
        throw Bad{"line " + std::to_string(last.line) +
                  ": point: closer than 1 m to the first point (the line closes by itself; "
                  "do not repeat the first point)"};
    if (!def.finishLine) throw Bad{"track has no finish line ('finish S')"};
    if (!def.gridLine) throw Bad{"track has no grid ('grid S')"};
    if (def.checkpoints.empty()) throw Bad{"track has no checkpoints ('checkpoint S')"};
}

// Centripetal Catmull-Rom (Barry and Goldman's pyramid) at knot parameter t.
glm::vec3 catmullRom(const glm::vec3 p[4], const float k[4], float t) {
    // Blends linearly from a at knot ta to b at knot tb. It divides by tb - ta, so the knots must
    // strictly increase; sampleLine ensures that when it builds them.
    auto mix = [](const glm::vec3& a, const glm::vec3& b, float ta, float tb, float tt) {
        return a * ((tb - tt) / (tb - ta)) + b * ((tt - ta) / (tb - ta));
    };
    glm::vec3 a1 = mix(p[0], p[1], k[0], k[1], t);
    glm::vec3 a2 = mix(p[1], p[2], k[1], k[2], t);
    glm::vec3 a3 = mix(p[2], p[3], k[2], k[3], t);
    glm::vec3 b1 = mix(a1, a2, k[0], k[2], t);
    glm::vec3 b2 = mix(a2, a3, k[1], k[3], t);
    // The curve covers only the span between the middle points: t = k[1] gives p[1] and t = k[2]
    // gives p[2]. The outer two points just shape the bend.
    return mix(b1, b2, k[1], k[2], t);
}

// Eases from 0 to 1 with zero slope at both ends, for u in [0, 1]; u = 0.25 gives 0.0625 * 2.5 =
// 0.15625.
float smoothstep01(float u) {
    return u * u * (3.0f - 2.0f * u);
}

// Brings a heading difference into -pi to pi, so crossing the seam reads as a small turn: 3.1 -
// (-3.1) = 6.2 becomes about -0.083.
float wrapAngle(float a) {
    constexpr float kPi = 3.14159265358979f;
    while (a > kPi) a -= 2.0f * kPi;
    while (a < -kPi) a += 2.0f * kPi;
    return a;
}

}  // namespace

// Returns views into line, which must outlive them. Runs of spaces and tabs make no empty words,
// and a blank line gives an empty list.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// On failure only the error is set; the partly filled definition is dropped. Only Bad is caught,
// so other exceptions, such as running out of memory, reach the caller.
ParseResult parseTrack(std::string_view text) {
    ParseResult r;
    TrackDef def;
    try {
        parseInto(text, def);
    } catch (const Bad& bad) {
        r.error = bad.message;
        return r;
    }
    r.track = std::move(def);
    return r;
}

// Maps any distance into [0, length): on a 100 m lap, 250 gives 50 and -30 gives 70. A line
// without length gives 0.
float SampledLine::wrap(float s) const {
    if (length <= 0.0f) return 0.0f;
    float w = std::fmod(s, length);
    if (w < 0.0f) w += length;
    // Adding length to a tiny negative remainder can round to length itself, which is outside the
    // range and means the start of the lap.
    if (w >= length) w = 0.0f;
    return w;
}

// Interpolates between the two samples around s, and needs a line that has samples. With a spacing
// of 2 m, s = 7 gives f = 3.5, halfway between samples 3 and 4.
Sample SampledLine::at(float s) const {
    float w = wrap(s);
    float f = w / spacing;
    std::size_t i = static_cast<std::size_t>(f);
    // Rounding in the division can push the index one past the last sample just before the lap
    // closes.
    if (i >= samples.size()) i = samples.size() - 1;
    float t = std::clamp(f - static_cast<float>(i), 0.0f, 1.0f);
    const Sample& a = samples[i];
    const Sample& b = (*this)[i + 1];
    // Copying the earlier sample first carries over what cannot be blended, such as the surface
    // and the control point index.
    Sample out = a;
    out.s = w;
    out.pos = glm::mix(a.pos, b.pos, t);
    out.tangent = glm::normalize(glm::mix(a.tangent, b.tangent, t));
    // Rebuilt from the blended tangent rather than blended itself, so it stays level, of unit
    // length and square to the tangent.
    out.right = glm::vec3(out.tangent.z, 0.0f, -out.tangent.x);
    out.slope = glm::mix(a.slope, b.slope, t);
    out.halfWidth = glm::mix(a.halfWidth, b.halfWidth, t);
    out.bankDegrees = glm::mix(a.bankDegrees, b.bankDegrees, t);
    out.curvature = glm::mix(a.curvature, b.curvature, t);
    return out;
}

// A positive bank lowers the right side: at 10 degrees, the road 5 m to the right is about 0.88 m
// below the centre, and 5 m to the left it is as much above.
float SampledLine::surfaceHeight(const Sample& f, float lateral) {
    return f.pos.y - lateral * std::tan(glm::radians(f.bankDegrees));
}

glm::vec3 SampledLine::surfacePoint(const Sample& f, float lateral) {
    // lateral is a horizontal distance, not one measured along the banked surface.
    glm::vec3 p = f.pos + f.right * lateral;
    p.y = surfaceHeight(f, lateral);
    return p;
}

glm::vec3 SampledLine::surfaceForward(const Sample& f) {
    // The tangent is level with unit length and slope is rise per horizontal metre, so their sum
    // points along the road's climb.
    return glm::normalize(f.tangent + glm::vec3(0.0f, f.slope, 0.0f));
}

glm::vec3 SampledLine::surfaceUp(const Sample& f) {
    glm::vec3 across =
        glm::normalize(f.right + glm::vec3(0.0f, -std::tan(glm::radians(f.bankDegrees)), 0.0f));
    // The order matters: forward cross right points up, and swapping them would point into the
    // ground.
    return glm::normalize(glm::cross(surfaceForward(f), across));
}

// Scans all samples and ignores height, so where the road passes over itself either level may win.
// Ties go to the lowest index, and an empty line gives 0.
std::size_t SampledLine::nearest(const glm::vec3& p) const {
    std::size_t best = 0;
    float bestD = INFINITY;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float dx = samples[i].pos.x - p.x, dz = samples[i].pos.z - p.z;
        float d = dx * dx + dz * dz;
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

// Builds the line in passes that must keep this order: dense spline, even samples, directions,
// curvature. step is only a target for the spacing. Fewer than four points or a step that isn't
// positive, NaN included, gives an empty line.
SampledLine sampleLine(const TrackDef& def, float step) {
    SampledLine line;
    const std::size_t n = def.points.size();
    if (n < 4 || !(step > 0.0f)) return line;
    auto cp = [&](std::size_t i) -> const ControlPoint& { return def.points[i % n]; };
    auto pos = [&](std::size_t i) {
        const ControlPoint& c = cp(i);
        return glm::vec3(c.x, c.y, c.z);
    };

    // A dense polyline along the spline, then even steps along its length.
    struct Dense {
        glm::vec3 p;
        float halfWidth, bank;
        int point;
    };
    std::vector<Dense> dense;
    for (std::size_t i = 0; i < n; ++i) {
        // Adding n before subtracting 1 keeps the unsigned index from wrapping below zero: for i =
        // 0 it picks the last point.
        glm::vec3 p[4] = {pos(i + n - 1), pos(i), pos(i + 1), pos(i + 2)};
        float k[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // Each knot step is the square root of the distance between points, so 16 m gives 4. The
        // floor keeps steps above zero, which catmullRom needs for its divisions.
        for (int j = 1; j < 4; ++j)
            k[j] = k[j - 1] + std::sqrt(std::max(glm::length(p[j] - p[j - 1]), 1e-3f));
        const ControlPoint& a = cp(i);
        const ControlPoint& b = cp(i + 1);
        float chord = glm::length(p[2] - p[1]);
        // Pieces are about 0.25 m of chord, and never fewer than eight: 30 m gives 120 pieces, 1 m
        // gives 8.
        int sub = std::max(8, static_cast<int>(std::ceil(chord / 0.25f)));
        for (int j = 0; j < sub; ++j) {
            // u stops short of 1 because the next span adds that point as its own u = 0. Adding it
            // twice would make a segment of zero length.
            float u = static_cast<float>(j) / static_cast<float>(sub);
            float t = k[1] + u * (k[2] - k[1]);
            float e = smoothstep01(u);
            dense.push_back({catmullRom(p, k, t), a.halfWidth + (b.halfWidth - a.halfWidth) * e,
                             a.bankDegrees + (b.bankDegrees - a.bankDegrees) * e,
                             static_cast<int>(i)});
        }
    }
    // cum[i] is the length up to dense point i. The extra last entry includes the segment that
    // closes the loop, making it the lap length.
    std::vector<double> cum(dense.size() + 1, 0.0);
    for (std::size_t i = 0; i < dense.size(); ++i)
        cum[i + 1] = cum[i] + glm::length(dense[(i + 1) % dense.size()].p - dense[i].p);
    const double total = cum.back();
    // Rounding to a whole number of samples lets them divide the lap exactly, with no short gap at
    // the seam: 1003 m at a step of 2 gives 502 samples about 1.998 m apart.
    const std::size_t count =
        std::max<std::size_t>(8, static_cast<std::size_t>(std::lround(total / step)));
    line.length = static_cast<float>(total);
    line.spacing = static_cast<float>(total / static_cast<double>(count));
    line.samples.resize(count);
    // Targets only increase, so j moves forward through the dense points once for all samples
    // instead of searching afresh each time.
    std::size_t j = 0;
    for (std::size_t k = 0; k < count; ++k) {
        double target = total * static_cast<double>(k) / static_cast<double>(count);
        while (j + 1 < dense.size() && cum[j + 1] <= target) ++j;
        double segLen = cum[j + 1] - cum[j];
        float t = segLen > 0.0 ? static_cast<float>((target - cum[j]) / segLen) : 0.0f;
        const Dense& a = dense[j];
        const Dense& b = dense[(j + 1) % dense.size()];
        Sample& s = line.samples[k];
        s.s = static_cast<float>(target);
        s.pos = glm::mix(a.p, b.p, t);
        s.halfWidth = a.halfWidth + (b.halfWidth - a.halfWidth) * t;
        s.bankDegrees = a.bank + (b.bank - a.bank) * t;
        s.point = a.point;
        // Surface comes from the control point that starts the span, so it changes abruptly at a
        // point while width and bank blend.
        s.surface = def.points[static_cast<std::size_t>(a.point)].surface;
    }

    // Directions, slope and curvature from the neighbours.
    std::vector<float> heading(count), rawCurv(count);
    // Runs after all positions are set, because each sample looks at both neighbours around the
    // loop.
    for (std::size_t k = 0; k < count; ++k) {
        const Sample& prev = line.samples[(k + count - 1) % count];
        const Sample& next = line.samples[(k + 1) % count];
        Sample& s = line.samples[k];
        glm::vec3 d = next.pos - prev.pos;
        glm::vec3 h(d.x, 0.0f, d.z);
        float len = glm::length(h);
        s.tangent = len > 1e-6f ? h / len : glm::vec3(0, 0, 1);
        s.right = glm::vec3(s.tangent.z, 0.0f, -s.tangent.x);
        s.slope = len > 1e-6f ? d.y / len : 0.0f;
        // Zero faces +z and the angle grows towards +x, which is to the right, so positive
        // curvature means a right-hand bend.
        heading[k] = std::atan2(s.tangent.x, s.tangent.z);
    }
    for (std::size_t k = 0; k < count; ++k) {
        float a = heading[(k + count - 1) % count], b = heading[(k + 1) % count];
        // The neighbours are two spacings apart. A turn of 0.1 radians over 5 m gives 0.02, a bend
        // of 50 m radius.
        rawCurv[k] = wrapAngle(b - a) / (2.0f * line.spacing);
    }
    constexpr std::size_t kWindow = 3;
    for (std::size_t k = 0; k < count; ++k) {
        float sum = 0.0f;
        // Averages seven samples centred on k to smooth the curvature. Adding count before
        // subtracting kWindow keeps the index from going negative, and the minimum of eight
        // samples means none is counted twice.
        for (std::size_t d = 0; d <= 2 * kWindow; ++d)
            sum += rawCurv[(k + count + d - kWindow) % count];
        line.samples[k].curvature = sum / static_cast<float>(2 * kWindow + 1);
    }
    return line;
}

}  // namespace content::track
