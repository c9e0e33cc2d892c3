#pragma once
// The promotion record: a JSON object with the string members "Name" (the link the
// promotion button opens) and "ImageURL" (a picture address, part of the record and
// never used). Anything else — another type, a missing or non-string member, a body
// nested deeper than kMaxJsonDepth or longer than the fetch's cap — is no record.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace services {

inline constexpr int kMaxJsonDepth = 16;

struct PromotionRecord {
    std::string Name;
    std::string ImageURL;
};

std::optional<PromotionRecord> parsePromotionRecord(std::string_view body);

}  // namespace services
