// The promotion record comes off the network: whatever the body, parsing must not
// crash, and a record only comes out of a JSON object whose "Name" and "ImageURL" are
// strings, nested no deeper than the limit. The link the button would open then goes
// through the link gate, whose promises are checked on every Name that passes.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "services/link_gate.h"
#include "services/promotion_record.h"

namespace {

// Deepest nesting of arrays and objects in a parsed value.
int depthOf(const nlohmann::json& j) {
    int deepest = 0;
    if (j.is_array() || j.is_object())
        for (const auto& child : j) deepest = std::max(deepest, depthOf(child));
    return (j.is_array() || j.is_object()) ? deepest + 1 : 0;
}

bool printableUrlChars(std::string_view s) {
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\') return false;
    }
    return true;
}

void checkGate(const std::string& url, const services::LinkRules& rules) {
    std::string why;
    const bool allowed = services::linkAllowed(url, rules, &why);
    FUZZ_CHECK(allowed == services::linkAllowed(url, rules));
    if (!allowed) {
        FUZZ_CHECK(!why.empty());
        return;
    }
    FUZZ_CHECK(url.size() <= services::kMaxLinkBytes);
    FUZZ_CHECK(printableUrlChars(url));
    // https, or a listed scheme; https and http need a host.
    const std::size_t colon = url.find(':');
    FUZZ_CHECK(colon != std::string::npos);
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FUZZ_CHECK(scheme == "https" || std::find(rules.extraSchemes.begin(), rules.extraSchemes.end(),
                                              scheme) != rules.extraSchemes.end());
    FUZZ_CHECK(services::schemeListable(scheme) || scheme == "https");
    if (scheme == "https" || scheme == "http") FUZZ_CHECK(!services::linkHost(url).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto record = services::parsePromotionRecord(body);
    const auto again = services::parsePromotionRecord(body);
    FUZZ_CHECK(record.has_value() == again.has_value());
    if (!record) return 0;
    FUZZ_CHECK(record->Name == again->Name && record->ImageURL == again->ImageURL);

    // Only a JSON object within the depth limit, holding both strings, is a record.
    const auto doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    FUZZ_CHECK(!doc.is_discarded() && doc.is_object());
    FUZZ_CHECK(depthOf(doc) <= services::kMaxJsonDepth);
    FUZZ_CHECK(doc.at("Name").is_string() && doc.at("ImageURL").is_string());
    FUZZ_CHECK(doc.at("Name").get<std::string>() == record->Name);
    FUZZ_CHECK(doc.at("ImageURL").get<std::string>() == record->ImageURL);

    // The record written back out reads the same.
    const nlohmann::json out = {{"Name", record->Name}, {"ImageURL", record->ImageURL}};
    const auto back = services::parsePromotionRecord(out.dump());
    FUZZ_CHECK(back && back->Name == record->Name && back->ImageURL == record->ImageURL);

    checkGate(record->Name, services::LinkRules{});
    checkGate(record->Name, services::LinkRules{{"http", "market"}});
    return 0;
}
