#pragma once

#include <string_view>

namespace kmx {

// The case-insensitive text comparison of look-ups and sorting: ASCII letters compare without
// regard to case, every other byte (GBK included) by its unsigned value. Negative, zero or positive.
int CompareTextNoCase(std::string_view a, std::string_view b);
bool SameTextNoCase(std::string_view a, std::string_view b);

} // namespace kmx
