#pragma once
// The `key = value` text both of the game's configuration files are written in
// (mudline.conf, services/game_config.h; desktop.conf, app/desktop_settings.h): one
// setting a line; blank lines, and lines whose first character past the leading
// spaces is '#', are skipped; the key is everything before the first '=', the value
// everything after it (so a value may hold '=' and spaces), each with the spaces,
// tabs and carriage returns round it dropped. There are no comments after a value:
// "a = b # c" has the value "b # c". A repeated key is simply seen twice; what a key
// means, which keys exist and what a bad value is, is each file's own business.

#include <string_view>
#include <vector>

namespace eng {

struct KeyValueLine {
    int number = 0;          // 1 for the text's first line
    bool hasEquals = true;   // false: the line is not `key = value` (key holds it whole)
    std::string_view key;    // trimmed
    std::string_view value;  // trimmed; empty when nothing follows the '='
};

// Every line of `text` that is not blank or a comment, in order; the views point
// into `text`. Lines end at '\n' (a '\r' before it is dropped with the spaces).
std::vector<KeyValueLine> keyValueLines(std::string_view text);

// `s` without the spaces, tabs and carriage returns at either end.
std::string_view trimSpaces(std::string_view s);

}  // namespace eng
