#pragma once

#include <cstddef>
#include <string>

namespace tavlo::test {

// How often `part` stands in `text` (overlapping ones counted).
inline size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

} // namespace tavlo::test
