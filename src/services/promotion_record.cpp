#include "services/promotion_record.h"

#include <nlohmann/json.hpp>

namespace services {

namespace {

// The deepest nesting of arrays and objects in `text`, strings skipped; a cheap pass
// that keeps hostile input from ever being built into a deep value.
int nestingDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > deepest) deepest = depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

std::optional<PromotionRecord> parsePromotionRecord(std::string_view body) {
    if (nestingDepth(body) > kMaxJsonDepth) return std::nullopt;
    const nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto name = doc.find("Name");
    const auto image = doc.find("ImageURL");
    if (name == doc.end() || image == doc.end() || !name->is_string() || !image->is_string())
        return std::nullopt;
    return PromotionRecord{name->get<std::string>(), image->get<std::string>()};
}

}  // namespace services
