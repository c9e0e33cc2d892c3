// The `key = value` reader both configuration files share: what is a setting, what is
// skipped, where key and value start and end, and how lines are numbered.

#include "engine/key_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds small texts to the engine's key and value line reader and compares the whole result with a
// table. The read helper turns what the reader yields into Line values, which have equality for
// the comparison and a stream operator so that a failed case prints legibly. The trimming function
// is also checked on its own.
struct Line {
    int number;
    bool hasEquals;
    std::string key, value;
    bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Line& l) {
    return o << l.number << (l.hasEquals ? " [" : " no '=' [") << l.key << "] [" << l.value << "]";
}

std::vector<Line> read(std::string_view text) {
    std::vector<Line> out;
    // Key and value are copied into strings of their own, so the comparison does not depend on how
    // long the reader's results stay valid.
    for (const eng::KeyValueLine& l : eng::keyValueLines(text))
        out.push_back({l.number, l.hasEquals, std::string(l.key), std::string(l.value)});
    return out;
}

TEST(KeyValue, ReadsEachKindOfLine) {
    struct Case {
        std::string text;
        std::vector<Line> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"\n\n   \n\t\r\n", {}},
        {"# a comment\n   # indented = comment\n", {}},
        {"a = b", {{1, true, "a", "b"}}},
        {"  a\t=\t b c \r\n", {{1, true, "a", "b c"}}},
        {"url = https://x.example/?a=1&b=2", {{1, true, "url", "https://x.example/?a=1&b=2"}}},
        {"a==b", {{1, true, "a", "=b"}}},
        {"a = b # not a comment", {{1, true, "a", "b # not a comment"}}},
        {"key =", {{1, true, "key", ""}}},
        {"= value", {{1, true, "", "value"}}},
        {"two words", {{1, false, "two words", ""}}},
        {"\n# c\na = 1\n\nb\na = 2\n",
         {{3, true, "a", "1"}, {5, false, "b", ""}, {6, true, "a", "2"}}},
        {"x = 1\r\ny = 2\r\n", {{1, true, "x", "1"}, {2, true, "y", "2"}}},
        {"k = v\\n\\\\", {{1, true, "k", "v\\n\\\\"}}},  // escapes are the caller's
        {std::string("k = a\0b", 7), {{1, true, "k", std::string("a\0b", 3)}}},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.text), c.lines) << "text: " << c.text;
}

TEST(KeyValue, TrimsSpacesTabsAndCarriageReturnsOnly) {
    EXPECT_EQ(eng::trimSpaces(" \t\ra b\r\t "), "a b");
    // Vertical tab and form feed count as content, although isspace would call them white space.
    EXPECT_EQ(eng::trimSpaces("\va\f"), "\va\f");
    EXPECT_EQ(eng::trimSpaces("   "), "");
}

}  // namespace
