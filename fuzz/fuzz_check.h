#pragma once
// A property a fuzz input broke: says which and aborts, so libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(cond)                                                                     \
    do {                                                                                     \
        if (!(cond)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (false)

namespace fuzz {

// Lines as the parsers count them: one more than the line breaks.
inline int lineCount(std::string_view text) {
    int n = 1;
    for (const char c : text)
        if (c == '\n') ++n;
    return n;
}

}  // namespace fuzz
