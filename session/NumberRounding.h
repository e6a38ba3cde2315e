#pragma once

#include <cstdint>

namespace kmx {

// Rounds to `decimals` decimals (0 to 15), a half at that decimal going to the even neighbour:
// 1.23465 to 4 decimals is 1.2346, 1.23475 is 1.2348. A value whose decimal form is a half but
// whose binary form lies a few units in the last place beside it counts as the half, so the result
// is the one a person would get on paper. Not-a-number and infinities are returned unchanged.
double RoundTo(double value, int decimals);

// The nearest integer, halves to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2), with the same tolerance.
int64_t RoundHalfEven(double value);

} // namespace kmx
