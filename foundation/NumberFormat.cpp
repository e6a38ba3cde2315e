/*
 * Turns doubles into display text and lot lists for order entry. formatFixed, behind FormatAmount
 * and FormatPrice, gets its digits from scaledDigits, which rounds in decimal on the 15
 * significant digits printf shows rather than on the binary value. It then adds the sign,
 * thousands commas and the decimal point. The lot-list functions parse a delimited text with
 * parseNumber, cut it at a maximum and format each entry with FormatLot.
 */
#include "NumberFormat.h"

#include "TextUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kmx {
namespace {

constexpr int kMaxDecimals = 7;

// |value| x 10^decimals rounded half away from zero, as decimal digits, working on the value's 15
// significant digits so that prices typed as decimals round the way they read.
std::string scaledDigits(double magnitude, int decimals)
{
    char buffer[40];
    // Fifteen significant digits: one before the point and 14 after it, followed by the exponent.
    std::snprintf(buffer, sizeof buffer, "%.14e", magnitude);
    std::string digits;
    const char* p = buffer;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits += *p;
        }
    }
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    // Example: 2.675 with 2 decimals prints as 2.67500000000000e+00, so digits is 267500000000000,
    // the exponent is 0, shift is -12 and keep is 3. The kept "267" then rounds up to "268"
    // because the next digit is 5.
    const int shift = exponent - 14 + decimals;
    std::string scaled;
    if (shift >= 0) {
        scaled = digits + std::string(static_cast<size_t>(shift), '0');
    } else if (-shift > 15) {
        scaled = "0";
    } else {
        // When -shift is exactly 15, keep is 0 and only the rounding decides: 0.006 with 2
        // decimals gives "1", which shows as 0.01.
        const size_t keep = static_cast<size_t>(15 + shift);
        scaled = digits.substr(0, keep);
        if (digits[keep] >= '5') {
            // Propagate the carry; a leading carry adds a digit.
            size_t i = scaled.size();
            while (i > 0 && scaled[i - 1] == '9') {
                scaled[--i] = '0';
            }
            if (i == 0) {
                scaled.insert(scaled.begin(), '1');
            } else {
                ++scaled[i - 1];
            }
        }
    }
    const size_t firstNonZero = scaled.find_first_not_of('0');
    return firstNonZero == std::string::npos ? std::string("0") : scaled.substr(firstNonZero);
}

std::string formatFixed(int decimals, bool emptyIfZero, std::string_view prefix, double value, bool thousands)
{
    // Checked first, so -0.0, which compares equal to 0, also gives an empty text.
    if (value == 0 && emptyIfZero) {
        return std::string();
    }
    std::string out(prefix);
    if (std::isnan(value)) {
        return out + "NAN";
    }
    if (std::isinf(value)) {
        return out + (value < 0 ? "-INF" : "INF");
    }
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    std::string digits = scaledDigits(std::fabs(value), decimals);
    // Pads so that at least one integer digit exists: "1" with 2 decimals becomes "001" and shows
    // as 0.01.
    if (digits.size() < static_cast<size_t>(decimals) + 1) {
        digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    }
    const size_t integerLength = digits.size() - static_cast<size_t>(decimals);
    // A value that rounds to zero shows without a minus sign.
    if (value < 0 && digits.find_first_not_of('0') != std::string::npos) {
        out += '-';
    }
    for (size_t i = 0; i < integerLength; ++i) {
        // A comma goes before each digit whose count of remaining integer digits is a multiple of
        // 3. With 7 integer digits that is before positions 1 and 4, giving 1,234,567.
        if (thousands && i > 0 && (integerLength - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    if (decimals > 0) {
        out += '.';
        out.append(digits, integerLength, std::string::npos);
    }
    return out;
}

bool parseNumber(std::string_view text, double* value)
{
    std::string piece = Trim(text);
    if (piece.empty()) {
        return false;
    }
    char* end = nullptr;
    const double parsed = std::strtod(piece.c_str(), &end);
    // strtod must consume the whole piece returned by Trim, so "5x" is rejected; infinite and NaN
    // results are rejected too.
    if (end != piece.c_str() + piece.size() || !std::isfinite(parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

} // namespace

std::string FormatAmount(int decimals, bool emptyIfZero, std::string_view prefix, double value)
{
    return formatFixed(decimals, emptyIfZero, prefix, value, true);
}

std::string FormatPrice(int decimals, bool emptyIfZero, std::string_view prefix, double value)
{
    return formatFixed(decimals, emptyIfZero, prefix, value, false);
}

int DigitsOfUnit(double dUnit)
{
    // Points such as 0.01 are not exact in binary: a tiny allowance keeps 0.01 x 10000 at 100.
    const double x = dUnit * 10000 * (1 + 1e-9);
    if (x >= 10000) {
        return 0;
    }
    if (x >= 1000) {
        return 1;
    }
    if (x >= 100) {
        return 2;
    }
    if (x >= 10) {
        return 3;
    }
    return 4;
}

bool SameValue6(double a, double b)
{
    // Compared as doubles: a huge value must not overflow an integer conversion.
    return std::trunc(a * 1e6) == std::trunc(b * 1e6);
}

int CompareValue4(double a, double b)
{
    // std::round rounds halves away from zero; 1.00004 and 1.00001 both become 10000 and compare
    // equal.
    const double x = std::round(a * 1e4);
    const double y = std::round(b * 1e4);
    return x < y ? -1 : (x > y ? 1 : 0);
}

const std::vector<double>& DefaultLotList()
{
    static const std::vector<double> list = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 15,
                                             20, 25, 30, 35, 40, 50, 60, 70, 80, 90, 100};
    return list;
}

std::vector<double> LotListFromValues(const std::vector<double>& values, double maximum)
{
    std::vector<double> lots;
    for (double value : values) {
        // Stops at the first value above the maximum instead of skipping it, so smaller values
        // after it are dropped too: {1, 5, 20, 3} with maximum 10 gives {1, 5}.
        if (maximum > 0 && value > maximum) {
            break;
        }
        lots.push_back(value);
    }
    return lots;
}

std::vector<double> LotListFromText(std::string_view text, double maximum, char delimiter)
{
    std::vector<std::string> pieces;
    SplitText(text, std::string_view(&delimiter, 1), pieces, false);
    std::vector<double> values;
    for (const auto& piece : pieces) {
        double value;
        if (parseNumber(piece, &value)) {
            values.push_back(value);
        }
    }
    std::vector<double> lots = LotListFromValues(values, maximum);
    // Example: "1;2;50" with maximum 10 gives {1, 2} after the cut, then 10 goes in front: {10, 1,
    // 2}.
    if (maximum > 0 && std::none_of(lots.begin(), lots.end(), [&](double v) { return SameValue6(v, maximum); })) {
        lots.insert(lots.begin(), maximum);
    }
    return lots;
}

std::string FormatLot(double lots, double factor)
{
    const double shown = lots * factor;
    // Both bounds are strict: 9 shows as "9.0", 9.5 as "10" and 0.1 as "0.1".
    const int decimals = shown < 0.1 ? 2 : (shown > 9 ? 0 : 1);
    return FormatAmount(decimals, false, "", shown);
}

std::vector<std::string> FormatLotList(const std::vector<double>& lots, double factor)
{
    std::vector<std::string> texts;
    texts.reserve(lots.size());
    for (double lot : lots) {
        texts.push_back(FormatLot(lot, factor));
    }
    return texts;
}

} // namespace kmx
