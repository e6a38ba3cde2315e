#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text and number helpers shared by the compiler, the evaluator and the built-in functions. Case
// folding touches only the ASCII letters, so UTF-8 names and literals pass through unchanged.
namespace kmx::formula {

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
// Lower-cases the ASCII letters outside single-quoted spans.
std::string LowerOutsideQuotes(std::string_view text);

// Position of the first occurrence of what at or after from, outside single-quoted spans;
// npos when there is none.
size_t FindOutside(std::string_view text, std::string_view what, size_t from = 0);
size_t FindOutside(std::string_view text, char what, size_t from = 0);
// Position of the last occurrence of what outside quotes; npos when there is none.
size_t FindLastOutside(std::string_view text, char what);

// Blanks and control characters removed at both ends.
std::string_view Trim(std::string_view text);

// True when text is not empty and consists only of digits, "." and "-".
bool IsNumberText(std::string_view text);
// Converts text made only of digits, "." and "-" as a decimal number; false for anything else.
bool ParseNumber(std::string_view text, double& value);

// value with the given number of decimals, independent of the process locale ("%.3f").
std::string FormatFixed(double value, int decimals);
// Shortest text that reads back as the same value.
std::string FormatNumber(double value);

// Conversions toward zero that never overflow: NaN gives 0, values beyond the range the nearest bound.
int64_t TruncToInt64(double value);
int TruncToInt(double value);

} // namespace kmx::formula
