/*
 * Gives the formula code ASCII-only case folding, searches that skip text between single quotes,
 * trimming, and number parsing and formatting built on charconv, so results do not depend on the
 * locale. Each quote character toggles the quoted state and there is no escape, so the quote-aware
 * helpers scan from the start of the text. The truncations saturate instead of overflowing.
 */
#include "FormulaText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kmx::formula {

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return out;
}

std::string AsciiUpper(std::string_view text)
{
    std::string out(text);
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    return out;
}

std::string LowerOutsideQuotes(std::string_view text)
{
    std::string out(text);
    bool quoted = false;
    for (char& ch : out) {
        // The quote itself is kept, and letters between a pair of quotes stay as written.
        if (ch == '\'') {
            quoted = !quoted;
        } else if (!quoted && ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return out;
}

size_t FindOutside(std::string_view text, std::string_view what, size_t from)
{
    if (what.empty()) {
        return std::string_view::npos;
    }
    bool quoted = false;
    // Scanning starts at 0 even when from is larger, so the quoted state at from is known; a match
    // inside quotes or before from is skipped. Example: in a'b'b, searching for b gives 4.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && i >= from && text.compare(i, what.size(), what) == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

size_t FindOutside(std::string_view text, char what, size_t from)
{
    return FindOutside(text, std::string_view(&what, 1), from);
}

size_t FindLastOutside(std::string_view text, char what)
{
    bool quoted = false;
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            quoted = !quoted;
        } else if (!quoted && text[i] == what) {
            // Each later match overwrites the earlier one, leaving the last one outside quotes.
            found = i;
        }
    }
    return found;
}

std::string_view Trim(std::string_view text)
{
    // Every byte at or below a space counts as blank; bytes of 128 and above do not, so UTF-8 text
    // at the ends is kept.
    auto blank = [](char ch) { return static_cast<unsigned char>(ch) <= ' '; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsNumberText(std::string_view text)
{
    if (text.empty()) {
        return false;
    }
    for (char ch : text) {
        // This is only a character check: texts such as -, .. or 1-2 pass here and are left for
        // the parse to reject.
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-')) {
            return false;
        }
    }
    return true;
}

bool ParseNumber(std::string_view text, double& value)
{
    value = 0;
    if (!IsNumberText(text)) {
        return false;
    }
    double parsed = 0;
    // Fixed format takes no exponent and no leading plus; the whole text must be consumed, so 1-2
    // stops after 1 and fails.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

std::string FormatFixed(double value, int decimals)
{
    // Large enough for the integer part of the largest double in fixed form; a result that still
    // does not fit gives 0. FormatFixed(1.5, 3) gives 1.500.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) {
        return "0";
    }
    return std::string(buffer, end);
}

std::string FormatNumber(double value)
{
    char buffer[64];
    // Without a format, to_chars picks the shortest form and may use an exponent, as in 1e+20.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    if (ec != std::errc()) {
        return "0";
    }
    return std::string(buffer, end);
}

int64_t TruncToInt64(double value)
{
    // Converting NaN or an out-of-range double to an integer is undefined behaviour, so those
    // cases are handled before the cast.
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value <= -kLimit) {
        return std::numeric_limits<int64_t>::min();
    }
    // Truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
    return static_cast<int64_t>(value);
}

int TruncToInt(double value)
{
    const int64_t wide = TruncToInt64(value);
    // Clamping the 64-bit result applies the same toward-zero rule with int bounds.
    if (wide > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (wide < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(wide);
}

} // namespace kmx::formula
