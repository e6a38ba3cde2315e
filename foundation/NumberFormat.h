#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kmx {

// Prefix followed by the value with thousands separators and exactly `decimals` decimals (0 to 7;
// other counts are clamped). Halves round away from zero on the value's 15 significant digits, so
// 2.675 shows as 2.68. An empty text for a value of exactly 0 when emptyIfZero is set.
std::string FormatAmount(int decimals, bool emptyIfZero, std::string_view prefix, double value);
// The same without thousands separators (prices).
std::string FormatPrice(int decimals, bool emptyIfZero, std::string_view prefix, double value);

// Number of decimals of a price point: 1 -> 0, 0.1 -> 1, 0.01 -> 2, 0.001 -> 3, smaller -> 4.
int DigitsOfUnit(double dUnit);

// True when A x 10^6 and B x 10^6 truncate to the same integer.
bool SameValue6(double a, double b);
// -1, 0 or 1 comparing A x 10^4 and B x 10^4 rounded to integers.
int CompareValue4(double a, double b);

// Lot sizes offered by the order tickets, in customer lots.
// The built-in choices 1, 2, ... 10, 15, ... 100 used when the company gives no list of its own.
const std::vector<double>& DefaultLotList();
// The values up to (not including) the first one above the maximum; 0 means no maximum.
std::vector<double> LotListFromValues(const std::vector<double>& values, double maximum);
// The company's list, pieces separated by `delimiter` (empty and non-numeric pieces dropped), cut
// like LotListFromValues; the maximum itself goes to the front when the cut list lacks it.
std::vector<double> LotListFromText(std::string_view text, double maximum, char delimiter = ';');
// A lot size shown to the user after multiplying by the lot factor: 2 decimals below 0.1, none
// above 9, otherwise 1, with thousands separators.
std::string FormatLot(double lots, double factor = 1.0);
std::vector<std::string> FormatLotList(const std::vector<double>& lots, double factor = 1.0);

} // namespace kmx
