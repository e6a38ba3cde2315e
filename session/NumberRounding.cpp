#include "NumberRounding.h"

#include <cmath>

namespace kmx {
namespace {

constexpr double kPowersOf10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Prices and point differences come out of a few float operations, which leave an error of some
// units in the last place; a scaled value that close to a half is treated as the half.
double roundScaled(double scaled)
{
    const double floorValue = std::floor(scaled);
    const double tolerance = std::fmax(1e-9, std::fabs(scaled) * 1e-13);
    if (std::fabs(scaled - floorValue - 0.5) <= tolerance) {
        return std::fmod(floorValue, 2.0) == 0 ? floorValue : floorValue + 1;
    }
    return std::nearbyint(scaled);
}

} // namespace

double RoundTo(double value, int decimals)
{
    if (!std::isfinite(value)) {
        return value;
    }
    if (decimals < 0) {
        decimals = 0;
    } else if (decimals > 15) {
        decimals = 15;
    }
    const double power = kPowersOf10[decimals];
    const double scaled = value * power;
    if (std::fabs(scaled) >= 9007199254740992.0) {
        return value; // already integral at this scale
    }
    return roundScaled(scaled) / power;
}

int64_t RoundHalfEven(double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18) {
        return 0;
    }
    return static_cast<int64_t>(roundScaled(value));
}

} // namespace kmx
