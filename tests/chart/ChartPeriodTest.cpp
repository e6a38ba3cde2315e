/*
 * Checks ChartPeriod's bar-boundary rules on a table of cases. For each case it tests whether a
 * tick still belongs to a given bar under the default day roll-over, and which bar start the tick
 * maps to on its own. The D1 rows show the two disagreeing: a tick at 05:59 the next day still
 * counts as the same bar, yet BarStartTime maps it to that day's midnight. A second test checks
 * the integer date and time forms of a bar time.
 */
#include "ChartPeriod.h"

#include <gtest/gtest.h>

using namespace kmx;

namespace {

uint32_t at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    // Truncates UnixFromCivil's result to the 32-bit times the functions under test take.
    return static_cast<uint32_t>(UnixFromCivil(y, mo, d, h, mi, s));
}

// One row: the period in minutes, an existing bar's start, a tick, whether the tick falls in that
// bar, and the bar start the tick maps to.
struct PeriodCase
{
    const char* what;
    int period;
    uint32_t barStart;
    uint32_t tick;
    bool same;
    uint32_t tickBarStart;
};

} // namespace

TEST(ChartPeriod, SameBarAndBarStartFollowThePeriodRules)
{
    // The rows pin the rules: H4 slots begin every four hours from midnight, W1 starts on Sunday,
    // MN1 starts on the 1st, and D1 with the roll-over runs until 06:00 of the next day. Period 10
    // has no rule, so it is never the same bar, and its bar start is the tick time itself.
    const PeriodCase cases[] = {
        {"M1 inside the minute", 1, at(2026, 3, 2, 9, 30), at(2026, 3, 2, 9, 30, 59), true, at(2026, 3, 2, 9, 30)},
        {"M5 next slot", 5, at(2026, 3, 2, 9, 30), at(2026, 3, 2, 9, 35), false, at(2026, 3, 2, 9, 35)},
        {"M15 same slot", 15, at(2026, 3, 2, 9, 30), at(2026, 3, 2, 9, 44, 59), true, at(2026, 3, 2, 9, 30)},
        {"M30 other hour", 30, at(2026, 3, 2, 9, 30), at(2026, 3, 2, 10, 0), false, at(2026, 3, 2, 10, 0)},
        {"H1 same hour", 60, at(2026, 3, 2, 9), at(2026, 3, 2, 9, 59, 59), true, at(2026, 3, 2, 9)},
        {"H4 at 03:59", 240, at(2026, 3, 2, 0), at(2026, 3, 2, 3, 59), true, at(2026, 3, 2, 0)},
        {"H4 at 04:00", 240, at(2026, 3, 2, 0), at(2026, 3, 2, 4, 0), false, at(2026, 3, 2, 4)},
        {"H4 next day same hour", 240, at(2026, 3, 2, 20), at(2026, 3, 3, 20, 1), false, at(2026, 3, 3, 20)},
        {"D1 05:59 next day", 1440, at(2026, 3, 2), at(2026, 3, 3, 5, 59), true, at(2026, 3, 3)},
        {"D1 06:00 next day", 1440, at(2026, 3, 2), at(2026, 3, 3, 6, 0), false, at(2026, 3, 3)},
        {"D1 tick before the bar", 1440, at(2026, 3, 2), at(2026, 3, 1, 23), false, at(2026, 3, 1)},
        {"W1 Saturday 23:59", 10080, at(2026, 3, 1), at(2026, 3, 7, 23, 59), true, at(2026, 3, 1)},
        {"W1 Sunday 00:00", 10080, at(2026, 3, 1), at(2026, 3, 8, 0, 0), false, at(2026, 3, 8)},
        {"MN1 last second of January", 43200, at(2026, 1, 1), at(2026, 1, 31, 23, 59, 59), true, at(2026, 1, 1)},
        {"MN1 February 1st", 43200, at(2026, 1, 1), at(2026, 2, 1), false, at(2026, 2, 1)},
        {"MN1 December into January", 43200, at(2025, 12, 1), at(2026, 1, 1), false, at(2026, 1, 1)},
        {"MN1 leap day", 43200, at(2024, 2, 1), at(2024, 2, 29, 12), true, at(2024, 2, 1)},
        {"D1 leap day to March", 1440, at(2024, 2, 29), at(2024, 3, 1, 6, 0), false, at(2024, 3, 1)},
        {"W1 over a leap day", 10080, at(2024, 2, 25), at(2024, 3, 2, 23), true, at(2024, 2, 25)},
        {"period without rule", 10, at(2026, 3, 2, 9, 30), at(2026, 3, 2, 9, 31), false, at(2026, 3, 2, 9, 31)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSameBar(c.period, kDefaultDayRollOverSeconds, c.barStart, c.tick), c.same) << c.what;
        EXPECT_EQ(BarStartTime(c.period, c.tick), c.tickBarStart) << c.what;
    }
}

TEST(ChartPeriod, HandOverValues)
{
    // The date is encoded as year*10000 + month*100 + day and the time as hour*100 + minute, so
    // 09:30 gives 930 and midnight gives 0.
    EXPECT_EQ(BarDateValue(at(2026, 12, 15, 9, 30)), 20261215);
    EXPECT_EQ(BarTimeValue(at(2026, 12, 15, 9, 30)), 930);
    EXPECT_EQ(BarTimeValue(at(2026, 12, 15, 0, 0)), 0);
    EXPECT_EQ(BarDateValue(at(2024, 2, 29, 23, 59)), 20240229);
}
