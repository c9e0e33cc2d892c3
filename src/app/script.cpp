/*
 * Turns script text into a list of typed commands, or into the first mistake with its line number
 * and no commands at all. parseScript cuts the source into lines, tokenize splits each line into
 * words and quoted texts, and parseCommand picks the grammar by the first word, handing "set" and
 * "expect" to their own parsers. Each helper returns an error message or nullopt, so a parser
 * stops at the first message and passes it up unchanged. An ArgParser's count must succeed before
 * its arguments are indexed. Number limits sit in one table, used both for checking and for the
 * wording of the messages.
 */
#include "app/script.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <system_error>

namespace app {

namespace {

// The quoted flag outlives the quotes because the grammar depends on it: keywords and numbers
// count only when bare, while free text must be quoted. The text is already unescaped.
struct Token {
    std::string text;
    bool quoted = false;
};

// The carriage return counts as a space, so a line ending in \r\n leaves no stray character on its
// last word. The newline is absent because parseScript has already split on it.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits one line into bare words and quoted texts, up to a comment. Returns an
// error message, or nothing when the line is well formed.
std::optional<std::string> tokenize(std::string_view line, std::vector<Token>& out) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (isSpace(line[i])) {
            ++i;
            continue;
        }
        // A # also ends a bare word without a space before it: a#b yields the word a, and the next
        // pass of this loop stops here.
        if (line[i] == '#') break;
        Token t;
        if (line[i] == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            // Leaves either at the closing quote or at the end of the line; the closed flag tells
            // the two apart. A quoted text therefore cannot span lines.
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    t.text += c;
                    continue;
                }
                // A backslash as the last character has nothing to escape. Leaving with closed
                // still false reports the text as unterminated and keeps the next read inside the
                // line.
                if (i == line.size()) break;
                char e = line[i++];
                if (e == 'n') {
                    t.text += '\n';
                } else if (e == '"' || e == '\\') {
                    t.text += e;
                } else {
                    return std::string("unknown escape \"\\") + e +
                           "\" in a quoted text (use \\n, \\\" or \\\\)";
                }
            }
            if (!closed) return std::string("unterminated quoted text");
            // "a"b is refused rather than read as two tokens, but "a"#note is fine because the
            // comment ends the token.
            if (i < line.size() && !isSpace(line[i]) && line[i] != '#')
                return std::string("a quoted text must be followed by a space");
        } else {
            while (i < line.size() && !isSpace(line[i]) && line[i] != '#') {
                // The message shows the part read so far: for ab"c it names the word ab.
                if (line[i] == '"') return "a quote inside the word \"" + t.text + "...\"";
                t.text += line[i++];
            }
        }
        // A bare token has at least one character here, since spaces, # and quotes were handled
        // before its loop. Only a quoted token can be empty.
        out.push_back(std::move(t));
    }
    return std::nullopt;
}

// from_chars stops quietly at the first character it cannot use, so the end check is what refuses
// 12abc or, for an integer, 1.5. Empty text, a leading plus sign and a value too large for T are
// refused as well.
template <class T>
bool parseWhole(const std::string& s, T& v) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, v);
    return ec == std::errc() && p == end;
}

// from_chars accepts inf and nan as floating-point text, so being parsed is not enough.
bool parseFinite(const std::string& s, double& v) {
    return parseWhole(s, v) && std::isfinite(v);
}

// Every number a script gives, and the range it must lie in (both ends included). A
// wait or a count past its bound is a mistake in the script, refused before anything
// runs, never a run that does not end. The README's script section lists the same.
enum class Arg {
    Seconds,   // wait SECONDS; wait until ... SECONDS: seconds of game time
    Frames,    // frames N: a day of frames at 60 a second
    Slider,    // slider OBJECT VALUE (the slider keeps it within its own ends)
    Tap,       // tap X Y, in the UI's 1280x720 reference units
    Offset,    // place ... DX DY DZ, metres
    Float,     // set KEY float VALUE: what a saved float holds
    Compared,  // expect number ... VALUE, expect saved KEY VALUE
};
// Bounds are doubles for all kinds of argument, including the whole-number frame count, whose
// limit a double holds exactly.
struct Range {
    double min;
    double max;
    const char* unit;  // after the range in messages, or ""
};
// Indexed by the value of Arg, so the rows must stay in the order of the enum. Frames is 1 and
// picks the second row, whose upper bound is 86400 * 60 = 5184000.
constexpr Range kRanges[] = {
    {0.0, 86400.0, " seconds"},
    {0.0, 5184000.0, ""},
    {-1e6, 1e6, ""},
    {-10000.0, 10000.0, ""},
    {-100000.0, 100000.0, " metres"},
    {-static_cast<double>(std::numeric_limits<float>::max()),
     static_cast<double>(std::numeric_limits<float>::max()), ""},
    {-std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), ""},
};
// Catches a row added or dropped without its enum value, but not two rows swapped. It relies on
// Compared staying the last enumerator: 6 + 1 = 7 rows.
static_assert(std::size(kRanges) == static_cast<std::size_t>(Arg::Compared) + 1);

const Range& rangeOf(Arg a) {
    return kRanges[static_cast<std::size_t>(a)];
}

// Nine significant digits keep the largest frame count readable: 5184000 prints in full, where the
// default six digits would give 5.184e+06.
std::string numberText(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// " from 0 to 86400 seconds", or nothing for a range that is any finite number.
std::string rangeText(Arg a) {
    const Range& r = rangeOf(a);
    // This range covers every finite double, so printing its bounds would tell the script's writer
    // nothing.
    if (a == Arg::Compared) return {};
    return " from " + numberText(r.min) + " to " + numberText(r.max) + r.unit;
}

// For values read as float this is the only place where inf and nan are turned away, since
// parseWhole lets them through.
bool inRange(double v, Arg a) {
    return std::isfinite(v) && v >= rangeOf(a).min && v <= rangeOf(a).max;
}

// Parses the arguments of one command. `args` are the tokens after the command word
// (and after the sub-command word for "key", "expect" and "set").
class ArgParser {
  public:
    // Keeps a reference to the tokens, not a copy, so the vector must outlive the parser. The
    // callers here pass a vector that lives in the same function.
    ArgParser(const std::vector<Token>& args, std::string usage)
        : args_(args), usage_(std::move(usage)) {}

    // The arguments must be exactly `names` (their placeholders, for the message).
    std::optional<std::string> count(std::initializer_list<const char*> names) const {
        // The number of arguments given is also the index of the first placeholder not filled. For
        // "slider Volume" that is 1, so the message says VALUE is missing and then shows the
        // usage.
        const std::size_t n = names.size();
        if (args_.size() < n)
            return "missing " + std::string(names.begin()[args_.size()]) + ": usage is " + usage_;
        // Only the first surplus token is named. An empty list of names makes any argument
        // surplus, which is how stats and quit refuse them.
        if (args_.size() > n) {
            const Token& extra = args_[n];
            return "unexpected " +
                   (extra.quoted ? quoteText(extra.text) : "\"" + extra.text + "\"") +
                   ": usage is " + usage_;
        }
        return std::nullopt;
    }

    // Does no bounds check; callers index only after count has accepted the number of arguments.
    const Token& operator[](std::size_t i) const { return args_[i]; }
    const std::string& usage() const { return usage_; }

  private:
    const std::vector<Token>& args_;
    std::string usage_;
};

// Used for the "found ..." part of messages. A quoted token goes through quoteText so that
// newlines and quotes in it show as escapes on one line.
std::string shown(const Token& t) {
    return t.quoted ? quoteText(t.text) : "\"" + t.text + "\"";
}

// An object path, scene name, saved key or file: a bare word or a non-empty quoted text.
std::optional<std::string> nameArg(const Token& t, const char* what, std::string& out) {
    // Only a pair of quotes with nothing between them gets here with empty text.
    if (t.text.empty()) return std::string(what) + " is empty";
    out = t.text;
    return std::nullopt;
}

// Unlike a name, the text may be empty: expecting "" is how a script checks for a blank label.
std::optional<std::string> textArg(const Token& t, const char* what, std::string& out) {
    if (!t.quoted) return std::string(what) + " must be in double quotes, found " + shown(t);
    out = t.text;
    return std::nullopt;
}

// The two words match only when bare and in exactly this case; a quoted "true" is refused. On
// failure out keeps its old value.
std::optional<std::string> boolArg(const Token& t, const char* yes, const char* no, bool& out) {
    if (!t.quoted && t.text == yes) {
        out = true;
    } else if (!t.quoted && t.text == no) {
        out = false;
    } else {
        return "expected " + std::string(yes) + " or " + no + ", found " + shown(t);
    }
    return std::nullopt;
}

// On a range error out has already been written. That does no harm because parseScript drops the
// whole command on any error.
std::optional<std::string> numberArg(const Token& t, const char* what, Arg range, double& out) {
    if (t.quoted || !parseFinite(t.text, out) || !inRange(out, range))
        return std::string(what) + " must be a number" + rangeText(range) + ", found " + shown(t);
    return std::nullopt;
}

// A number kept as a float (tap, place): read as one, so a value past a float's range
// is refused rather than turned into an endless one.
std::optional<std::string> floatArg(const Token& t, const std::string& what, Arg range,
                                    float& out) {
    // Parsing straight into a float makes 1e39 fail as out of range, before any narrowing takes
    // place.
    if (t.quoted || !parseWhole(t.text, out) || !inRange(out, range))
        return what + " must be a number" + rangeText(range) + ", found " + shown(t);
    return std::nullopt;
}

// Takes the whole line, "expect" included, while parseSet gets only what follows its command word.
// The check's name is therefore token 1 and its arguments start at token 2.
std::optional<std::string> parseExpect(const std::vector<Token>& toks, Command& c) {
    // Must come before the reads below: toks[1] and the iterator toks.begin() + 2 need at least
    // two tokens.
    if (toks.size() < 2)
        return std::string(
            "expect needs what to check: text, number, active, canControl, saved, scene or "
            "log");
    const std::string& what = toks[1].text;
    const std::vector<Token> rest(toks.begin() + 2, toks.end());
    if (toks[1].quoted) return "unknown check " + shown(toks[1]);
    if (what == "text") {
        ArgParser a(rest, "expect text OBJECT \"TEXT\"");
        c.kind = CommandKind::ExpectText;
        if (auto e = a.count({"OBJECT", "\"TEXT\""})) return e;
        if (auto e = nameArg(a[0], "the object", c.name)) return e;
        return textArg(a[1], "the expected text", c.text);
    }
    if (what == "number") {
        ArgParser a(rest, "expect number OBJECT <|=|> VALUE");
        c.kind = CommandKind::ExpectNumber;
        if (auto e = a.count({"OBJECT", "<|=|>", "VALUE"})) return e;
        if (auto e = nameArg(a[0], "the object", c.name)) return e;
        // The operator must stand alone between spaces. "Coins <5" is two tokens, so count has
        // already refused it as missing VALUE.
        const Token& op = a[1];
        if (op.quoted || (op.text != "<" && op.text != "=" && op.text != ">"))
            return "the comparison must be <, = or >, found " + shown(op);
        c.text = op.text;
        return numberArg(a[2], "the value", Arg::Compared, c.number);
    }
    if (what == "active" || what == "canControl") {
        // Both checks take the same arguments and differ only in the command kind and the word
        // shown in the usage.
        const bool active = what == "active";
        ArgParser a(rest, "expect " + what + " OBJECT true|false");
        c.kind = active ? CommandKind::ExpectActive : CommandKind::ExpectCanControl;
        if (auto e = a.count({"OBJECT", "true|false"})) return e;
        if (auto e = nameArg(a[0], "the object", c.name)) return e;
        return boolArg(a[1], "true", "false", c.flag);
    }
    if (what == "saved") {
        ArgParser a(rest, "expect saved KEY VALUE");
        c.kind = CommandKind::ExpectSaved;
        if (auto e = a.count({"KEY", "VALUE"})) return e;
        if (auto e = nameArg(a[0], "the saved key", c.name)) return e;
        // The text is kept as written for numbers too, so a failed check can repeat it exactly
        // instead of a reformatted value.
        Literal& l = c.expected;
        l.quoted = a[1].quoted;
        l.text = a[1].text;
        // Quoting decides the type: "5" expects a string and 5 expects a number. A bare word that
        // is no number is refused below.
        if (l.quoted) return std::nullopt;
        if (!parseFinite(l.text, l.number) || !inRange(l.number, Arg::Compared))
            return "the expected value must be a number or a quoted text, found " + shown(a[1]);
        return std::nullopt;
    }
    if (what == "scene") {
        ArgParser a(rest, "expect scene SCENE");
        c.kind = CommandKind::ExpectScene;
        if (auto e = a.count({"SCENE"})) return e;
        return nameArg(a[0], "the scene name", c.name);
    }
    if (what == "log") {
        ArgParser a(rest, "expect log \"TEXT\"");
        c.kind = CommandKind::ExpectLog;
        if (auto e = a.count({"\"TEXT\""})) return e;
        return textArg(a[0], "the expected log line", c.text);
    }
    return "unknown check " + shown(toks[1]) +
           " (expect text, number, active, canControl, saved, scene or log)";
}

// The type word decides which alternative c.value holds, and the player picks the store's setter
// from that alone.
std::optional<std::string> parseSet(const std::vector<Token>& args, Command& c) {
    ArgParser a(args, "set KEY int|float|string VALUE");
    c.kind = CommandKind::Set;
    if (auto e = a.count({"KEY", "int|float|string", "VALUE"})) return e;
    if (auto e = nameArg(a[0], "the saved key", c.name)) return e;
    const Token& type = a[1];
    const Token& v = a[2];
    if (!type.quoted && type.text == "int") {
        // Parsing into 32 bits lets from_chars do the range check: 2147483648 fails as out of
        // range, and 1.5 fails because .5 is left over.
        int32_t i = 0;
        if (v.quoted || !parseWhole(v.text, i))
            return "the value must be a whole number from -2147483648 to 2147483647, found " +
                   shown(v);
        c.value = i;
    } else if (!type.quoted && type.text == "float") {
        // Read as a double and checked against the float limits first, so the narrowing below may
        // round but cannot overflow.
        double d = 0;
        if (auto e = numberArg(v, "the value", Arg::Float, d)) return e;
        c.value = static_cast<float>(d);
    } else if (!type.quoted && type.text == "string") {
        std::string s;
        if (auto e = textArg(v, "the value", s)) return e;
        c.value = std::move(s);
    } else {
        return "the type must be int, float or string, found " + shown(type);
    }
    return std::nullopt;
}

// Needs at least one token; parseScript skips blank and comment lines before calling.
std::optional<std::string> parseCommand(const std::vector<Token>& toks, Command& c) {
    const Token& head = toks[0];
    const std::string& w = head.text;
    const std::vector<Token> args(toks.begin() + 1, toks.end());
    if (head.quoted) return "a line must start with a command, found " + shown(head);
    // Must be tested before the general "wait until" branch, which would also match and then ask
    // for active. The words until and scene stay in args, so the scene name is argument 2 and the
    // limit argument 3.
    if (w == "wait" && args.size() >= 2 && !args[0].quoted && args[0].text == "until" &&
        !args[1].quoted && args[1].text == "scene") {
        ArgParser a(args, "wait until scene SCENE SECONDS");
        c.kind = CommandKind::WaitUntilScene;
        if (auto e = a.count({"until", "scene", "SCENE", "SECONDS"})) return e;
        if (auto e = nameArg(a[2], "the scene name", c.name)) return e;
        if (auto e = numberArg(a[3], "the time limit", Arg::Seconds, c.number)) return e;
        return std::nullopt;
    }
    // A bare "wait until" lands here and is told that active is missing.
    if (w == "wait" && !args.empty() && !args[0].quoted && args[0].text == "until") {
        ArgParser a(args, "wait until active OBJECT true|false SECONDS");
        c.kind = CommandKind::WaitUntilActive;
        if (auto e = a.count({"until", "active", "OBJECT", "true|false", "SECONDS"})) return e;
        if (a[1].quoted || a[1].text != "active")
            return "wait until waits for \"active\" or \"scene\", found " + shown(a[1]);
        if (auto e = nameArg(a[2], "the object", c.name)) return e;
        if (auto e = boolArg(a[3], "true", "false", c.flag)) return e;
        if (auto e = numberArg(a[4], "the time limit", Arg::Seconds, c.number)) return e;
        return std::nullopt;
    }
    if (w == "wait") {
        ArgParser a(args, "wait SECONDS");
        c.kind = CommandKind::Wait;
        if (auto e = a.count({"SECONDS"})) return e;
        if (auto e = numberArg(a[0], "the time", Arg::Seconds, c.number)) return e;
        return std::nullopt;
    }
    if (w == "frames") {
        ArgParser a(args, "frames N");
        c.kind = CommandKind::Frames;
        if (auto e = a.count({"N"})) return e;
        // Read as a 64-bit integer, so 2.5 is refused for its leftover .5, and negative counts
        // fail the range check.
        if (a[0].quoted || !parseWhole(a[0].text, c.count) ||
            !inRange(static_cast<double>(c.count), Arg::Frames))
            return "the frame count must be a whole number" + rangeText(Arg::Frames) + ", found " +
                   shown(a[0]);
        return std::nullopt;
    }
    if (w == "load") {
        ArgParser a(args, "load SCENE");
        c.kind = CommandKind::Load;
        if (auto e = a.count({"SCENE"})) return e;
        return nameArg(a[0], "the scene name", c.name);
    }
    if (w == "key") {
        ArgParser a(args, "key down|up KEY");
        if (auto e = a.count({"down|up", "KEY"})) return e;
        bool down = false;
        if (auto e = boolArg(a[0], "down", "up", down)) return e;
        c.kind = down ? CommandKind::KeyDown : CommandKind::KeyUp;
        // A quoted key takes the same path as an unknown name, so only bare key names are
        // accepted.
        auto key = a[1].quoted ? std::nullopt : eng::keyFromName(a[1].text);
        if (!key)
            return "unknown key " + shown(a[1]) +
                   " (Escape, F, Up, Down, Left, Right, W, A, S, D, Space, Enter, Backspace, "
                   "Tab, F11, F12)";
        c.key = *key;
        // The name comes back from the key found, not from the word in the script.
        c.name = std::string(eng::keyName(*key));
        return std::nullopt;
    }
    if (w == "click") {
        ArgParser a(args, "click OBJECT");
        c.kind = CommandKind::Click;
        if (auto e = a.count({"OBJECT"})) return e;
        return nameArg(a[0], "the object", c.name);
    }
    if (w == "tap") {
        ArgParser a(args, "tap X Y");
        c.kind = CommandKind::Tap;
        if (auto e = a.count({"X", "Y"})) return e;
        // Tap borrows the first two slots of the offset array for x and y; the third stays 0.
        for (std::size_t k = 0; k < 2; ++k)
            if (auto e = floatArg(a[k], k == 0 ? "x" : "y", Arg::Tap, c.offset[k])) return e;
        return std::nullopt;
    }
    if (w == "slider") {
        ArgParser a(args, "slider OBJECT VALUE");
        c.kind = CommandKind::Slider;
        if (auto e = a.count({"OBJECT", "VALUE"})) return e;
        if (auto e = nameArg(a[0], "the object", c.name)) return e;
        return numberArg(a[1], "the slider value", Arg::Slider, c.number);
    }
    if (w == "type") {
        ArgParser a(args, "type OBJECT \"TEXT\"");
        c.kind = CommandKind::Type;
        if (auto e = a.count({"OBJECT", "\"TEXT\""})) return e;
        if (auto e = nameArg(a[0], "the object", c.name)) return e;
        return textArg(a[1], "the text to type", c.text);
    }
    if (w == "autopilot") {
        ArgParser a(args, "autopilot on|off");
        c.kind = CommandKind::Autopilot;
        if (auto e = a.count({"on|off"})) return e;
        return boolArg(a[0], "on", "off", c.flag);
    }
    if (w == "set") return parseSet(args, c);
    if (w == "expect") return parseExpect(toks, c);
    if (w == "dump" || w == "screenshot") {
        ArgParser a(args, w + " FILE");
        c.kind = w == "dump" ? CommandKind::Dump : CommandKind::Screenshot;
        if (auto e = a.count({"FILE"})) return e;
        return nameArg(a[0], "the file name", c.name);
    }
    if (w == "place") {
        const char* usage = "place OBJECT at OTHER [DX DY DZ]";
        c.kind = CommandKind::Place;
        ArgParser a(args, usage);
        // The offset is all or nothing. Any count other than three is checked against the
        // six-argument form, so "place A at B 1" is told that DY is missing.
        if (args.size() == 3) {
            if (auto e = a.count({"OBJECT", "at", "OTHER"})) return e;
        } else if (auto e = a.count({"OBJECT", "at", "OTHER", "DX", "DY", "DZ"})) {
            return e;
        }
        if (auto e = nameArg(a[0], "the object", c.name)) return e;
        if (a[1].quoted || a[1].text != "at")
            return "expected at, found " + shown(a[1]) + ": usage is " + usage;
        if (auto e = nameArg(a[2], "the other object", c.target)) return e;
        // With three arguments the loop does not run and the offset stays zero. With six, k goes
        // from 0 to 2 and reads arguments 3 to 5, which just fills the array.
        for (std::size_t k = 0; k + 3 < args.size(); ++k)
            if (auto e = floatArg(a[k + 3], "the offset", Arg::Offset, c.offset[k])) return e;
        return std::nullopt;
    }
    if (w == "stats") {
        ArgParser a(args, "stats");
        c.kind = CommandKind::Stats;
        return a.count({});
    }
    if (w == "quit") {
        ArgParser a(args, "quit");
        c.kind = CommandKind::Quit;
        return a.count({});
    }
    return "unknown command " + shown(head);
}

}  // namespace

// Line numbers start at 1 and follow the source, so blank and comment lines count too.
ParsedScript parseScript(std::string_view source) {
    ParsedScript out;
    int lineNo = 0;
    std::size_t start = 0;
    while (start < source.size()) {
        std::size_t nl = source.find('\n', start);
        // A last line without a newline ends at the end of the source. For "a\nb", of size 3,
        // start goes 0, 2, 4 and the loop ends; a trailing newline adds no extra line.
        if (nl == std::string_view::npos) nl = source.size();
        std::string_view line = source.substr(start, nl - start);
        start = nl + 1;
        ++lineNo;
        std::vector<Token> toks;
        std::optional<std::string> err = tokenize(line, toks);
        // An error is tested first because a line can fail before it has yielded a token, and must
        // not pass for a blank one.
        if (!err && toks.empty()) continue;
        // A fresh command for each line, so no field set by one line reaches the next.
        Command c;
        c.line = lineNo;
        if (!err) err = parseCommand(toks, c);
        if (err) {
            // The commands already read are dropped too, so a caller cannot play the good first
            // part of a faulty script.
            out.commands.clear();
            out.error = ScriptError{lineNo, std::move(*err)};
            return out;
        }
        out.commands.push_back(std::move(c));
    }
    return out;
}

std::string quoteText(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : s) {
        // Plain char may be signed; without the cast, bytes of 0x80 and above could be negative,
        // fall below 0x20 and be escaped. As unsigned values they pass through, so UTF-8 text
        // stays readable.
        const auto b = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            // Always two hex digits: byte 0x1B gives 1 from the high half and b from the low half,
            // written \x1b.
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace app
