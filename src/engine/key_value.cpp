/*
 * Cuts configuration text into lines, and each line at its first '=', by moving views along it
 * without copying, so the text must outlive the result.
 */
#include "engine/key_value.h"

namespace eng {

std::string_view trimSpaces(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::vector<KeyValueLine> keyValueLines(std::string_view text) {
    std::vector<KeyValueLine> out;
    int number = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = trimSpaces(text.substr(0, nl));
        // After the last newline find gives npos, and removing all that is left ends the loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // Counted before the skip below, so blank lines and comments keep later numbers true to
        // the text.
        ++number;
        if (line.empty() || line.front() == '#') continue;
        KeyValueLine kv;
        kv.number = number;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            kv.hasEquals = false;
            kv.key = line;
        } else {
            kv.key = trimSpaces(line.substr(0, eq));
            kv.value = trimSpaces(line.substr(eq + 1));
        }
        out.push_back(kv);
    }
    return out;
}

}  // namespace eng
