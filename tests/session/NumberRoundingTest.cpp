/*
 * Tests two rounding helpers that send exact halves to the even neighbour. RoundTo rounds a double
 * to a given count of decimals and keeps NaN as NaN. RoundHalfEven turns a quotient of price
 * differences into a whole point count and gives 0 for infinity.
 */
#include "NumberRounding.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kmx;

TEST(NumberRounding, HalvesGoToTheEvenNeighbourAtTheGivenDecimal)
{
    struct Case
    {
        double value;
        int decimals;
        double expected;
    };
    // 0.125 to two places gives 0.12 and 0.135 gives 0.14, because the last kept digit must be
    // even; 2.5 and -2.5 both go to 2 in size, 3.5 goes to 4, and 79.999999 carries up to 80.
    const Case cases[] = {
        {1.23465, 4, 1.2346},  {1.23475, 4, 1.2348}, {0.125, 2, 0.12},       {0.135, 2, 0.14},
        {2.5, 0, 2},           {3.5, 0, 4},          {-2.5, 0, -2},          {-0.135, 2, -0.14},
        {1.23456, 4, 1.2346},  {1.23454, 4, 1.2345}, {1234.565, 2, 1234.56}, {(1.2345 + 1.2347) / 2, 4, 1.2346},
        {1.0 / 80, 4, 0.0125}, {79.999999, 2, 80},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundTo(c.value, c.decimals), c.expected) << c.value << " to " << c.decimals;
    }
    EXPECT_TRUE(std::isnan(RoundTo(NAN, 2)));
}

TEST(NumberRounding, PointDifferencesRoundToTheNearestWholePoint)
{
    // Differences of prices are a few units in the last place off; the point count must not be.
    EXPECT_EQ(RoundHalfEven((1.2010 - 1.2000) / 0.0001), 10);
    EXPECT_EQ(RoundHalfEven((1.2000 - 1.2012) / 0.0001), -12);
    EXPECT_EQ(RoundHalfEven((1.20005 - 1.2000) / 0.0001), 0) << "half a point goes to the even 0";
    EXPECT_EQ(RoundHalfEven((1.20015 - 1.2000) / 0.0001), 2);
    EXPECT_EQ(RoundHalfEven(INFINITY), 0);
}
