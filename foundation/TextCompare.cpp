/*
 * Case-insensitive byte comparison in which only ASCII A to Z fold to lower case; every other byte
 * compares by its unsigned value.
 */
#include "TextCompare.h"

#include <algorithm>

namespace kmx {
namespace {

unsigned char fold(char c)
{
    auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + 32) : u;
}

} // namespace

int CompareTextNoCase(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = fold(a[i]);
        unsigned char cb = fold(b[i]);
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    // When one text is a prefix of the other, the shorter sorts first: "ab" comes before "AbC".
    return a.size() < b.size() ? -1 : 1;
}

bool SameTextNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareTextNoCase(a, b) == 0;
}

} // namespace kmx
