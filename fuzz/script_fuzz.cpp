// Automation scripts are typed by hand: any text either reads as commands or gives
// the first error with a line that is in the text, never both, and always the same.
// What reads back keeps the language's promises (waits and frame counts not negative,
// numbers finite, key names the input layer knows), and a quoted text or name shown
// with quoteText reads back as itself.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "app/script.h"
#include "fuzz_check.h"

namespace {

// Floating-point fields are compared with ==, so a NaN in number or offset makes a command unequal
// to its own copy. The repeat-parse check then fails on it before the isfinite checks further down
// are reached.
bool sameCommand(const app::Command& a, const app::Command& b) {
    return a.kind == b.kind && a.line == b.line && a.name == b.name && a.text == b.text &&
           a.number == b.number && a.count == b.count && a.flag == b.flag && a.key == b.key &&
           a.value == b.value && a.expected.quoted == b.expected.quoted &&
           a.expected.text == b.expected.text && a.expected.number == b.expected.number &&
           a.target == b.target && a.offset == b.offset;
}

// Two results match when both failed with the same line and message, or when both gave equal
// commands in the same order.
bool same(const app::ParsedScript& a, const app::ParsedScript& b) {
    if (a.error.has_value() != b.error.has_value()) return false;
    // Testing a.error alone is enough before reading b.error, because the line above has already
    // returned if only one of them holds an error.
    if (a.error && (a.error->line != b.error->line || a.error->message != b.error->message))
        return false;
    // Equal sizes must be settled first, since the loop indexes b.commands with a's count.
    if (a.commands.size() != b.commands.size()) return false;
    for (std::size_t i = 0; i < a.commands.size(); ++i)
        if (!sameCommand(a.commands[i], b.commands[i])) return false;
    return true;
}

// quoteText shows other control characters as \xNN, which is for messages only.
bool quotable(std::string_view s) {
    for (const char c : s) {
        // The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where char is
        // signed and being taken for control characters.
        const auto b = static_cast<unsigned char>(c);
        if ((b < 0x20 && c != '\n') || b == 0x7f) return false;
    }
    return true;
}

void checkReadsBack(const std::string& line, app::CommandKind kind, const std::string& name,
                    const std::string& text) {
    const app::ParsedScript p = app::parseScript(line);
    FUZZ_CHECK(!p.error);
    FUZZ_CHECK(p.commands.size() == 1);
    FUZZ_CHECK(p.commands[0].kind == kind);
    FUZZ_CHECK(p.commands[0].name == name);
    FUZZ_CHECK(p.commands[0].text == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const app::ParsedScript parsed = app::parseScript(source);
    // A second parse of the same bytes shows up any result that depends on state left by an
    // earlier call.
    FUZZ_CHECK(same(parsed, app::parseScript(source)));
    const int lines = fuzz::lineCount(source);

    if (parsed.error) {
        // An error must leave no commands behind, not even those from the good lines before it.
        FUZZ_CHECK(parsed.commands.empty());
        FUZZ_CHECK(parsed.error->line >= 1 && parsed.error->line <= lines);
        FUZZ_CHECK(!parsed.error->message.empty());
        return 0;
    }
    int previous = 0;
    for (const app::Command& c : parsed.commands) {
        FUZZ_CHECK(c.line > previous && c.line <= lines);  // one command a line, in order
        previous = c.line;
        FUZZ_CHECK(std::isfinite(c.number));
        for (const float o : c.offset) FUZZ_CHECK(std::isfinite(o));
        switch (c.kind) {
            case app::CommandKind::Wait:
            case app::CommandKind::WaitUntilActive:
                FUZZ_CHECK(c.number >= 0.0);
                // Both waits share this case, but only a plain Wait may come without a name.
                FUZZ_CHECK(!c.name.empty() || c.kind == app::CommandKind::Wait);
                break;
            case app::CommandKind::Frames:
                FUZZ_CHECK(c.count >= 0);
                break;
            case app::CommandKind::KeyDown:
            case app::CommandKind::KeyUp:
                FUZZ_CHECK(eng::keyFromName(c.name) == c.key);
                break;
            case app::CommandKind::Set:
                FUZZ_CHECK(!c.name.empty());
                // get_if gives null when the value holds another type, so only a float is tested
                // here.
                if (const float* f = std::get_if<float>(&c.value)) FUZZ_CHECK(std::isfinite(*f));
                break;
            case app::CommandKind::ExpectSaved:
                FUZZ_CHECK(!c.name.empty());
                if (!c.expected.quoted) FUZZ_CHECK(std::isfinite(c.expected.number));
                break;
            case app::CommandKind::Type:
                FUZZ_CHECK(!c.name.empty());
                if (quotable(c.name) && quotable(c.text))
                    checkReadsBack("type " + app::quoteText(c.name) + " " + app::quoteText(c.text),
                                   c.kind, c.name, c.text);
                break;
            case app::CommandKind::Click:
                FUZZ_CHECK(!c.name.empty());
                // A click carries no text, so the command read back must have an empty one.
                if (quotable(c.name))
                    checkReadsBack("click " + app::quoteText(c.name), c.kind, c.name, "");
                break;
            case app::CommandKind::Load:
            case app::CommandKind::ExpectScene:
            case app::CommandKind::ExpectText:
            case app::CommandKind::ExpectActive:
            case app::CommandKind::ExpectCanControl:
            case app::CommandKind::Dump:
            case app::CommandKind::Screenshot:
            case app::CommandKind::Slider:
                FUZZ_CHECK(!c.name.empty());
                break;
            case app::CommandKind::Place:
                FUZZ_CHECK(!c.name.empty() && !c.target.empty());
                break;
            default:  // nothing more promised
                break;
        }
    }
    return 0;
}
