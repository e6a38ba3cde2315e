/*
 * Converts Unix seconds to and from calendar fields with no time-zone shift, then uses those
 * fields to decide which bar a tick belongs to and where a bar starts for each chart period.
 * SplitUnixTime floors the seconds into a day number and a civil date, and IsSameBar, BarStartTime
 * and the two chart values all read their fields from it. Minute and hour periods compare fields
 * within one day. The day period uses a time window that reaches past midnight by the roll-over.
 * Weeks count 7-day steps from a fixed origin, and months compare year and month.
 */
#include "ChartPeriod.h"

namespace kmx {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Hinnant's civil algorithms).
int64_t daysFromCivil(int64_t y, int m, int d)
{
    // Counting years from March puts the leap day at the end of the year, so January and February
    // belong to the year before; splitting into whole 400-year eras keeps the same arithmetic
    // valid for negative years.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil: finds the era, the year within it and the March-based day of year,
// then maps that back to month and day.
void civilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// Rounds the quotient down rather than toward zero: floorDiv(-1, 86400) gives -1, where plain
// division gives 0.
int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The first day of the week rule, a Sunday.
const int64_t kWeekOrigin = daysFromCivil(2012, 3, 4) * kSecondsPerDay;

int64_t weekIndex(int64_t time)
{
    // Whole days since the origin, truncated, then whole weeks, truncated.
    return ((time - kWeekOrigin) / kSecondsPerDay) / 7;
}

} // namespace

TCalendarTime SplitUnixTime(int64_t seconds)
{
    TCalendarTime t{};
    // Flooring keeps rest in 0..86399 for times before 1970 too: -1 gives day -1 and rest 86399,
    // read as 23:59:59.
    t.dayNumber = floorDiv(seconds, kSecondsPerDay);
    int64_t rest = seconds - t.dayNumber * kSecondsPerDay;
    civilFromDays(t.dayNumber, t.year, t.month, t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>((rest % 3600) / 60);
    t.second = static_cast<int>(rest % 60);
    return t;
}

int64_t UnixFromCivil(int year, int month, int day, int hour, int minute, int second)
{
    return daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

bool IsSameBar(int period, int dayRollOverSeconds, uint32_t barStart, uint32_t tickTime)
{
    const TCalendarTime a = SplitUnixTime(barStart);
    const TCalendarTime b = SplitUnixTime(tickTime);
    switch (period) {
    case kPeriodMin1:
    case kPeriodMin5:
    case kPeriodMin15:
    case kPeriodMin30:
        // Example for period 15: 10:07 and 10:14 give 7 / 15 = 0 and 14 / 15 = 0, so they share a
        // bar; 10:15 gives 1 and does not.
        return a.dayNumber == b.dayNumber && a.hour == b.hour && a.minute / period == b.minute / period;
    case kPeriodH1:
    case kPeriodH4:
        // Compares the hour's position in minutes: with H4, hours 12 to 15 give 720..900, and each
        // divided by 240 is 3, so they share a bar; hour 16 gives 4.
        return a.dayNumber == b.dayNumber && (a.hour * 60) / period == (b.hour * 60) / period;
    case kPeriodDay: {
        // A bar starting on day D accepts ticks up to, but not including, midnight of D + 1 plus
        // the roll-over; with the six-hour default a tick at 05:59 of the next day still joins it.
        const int64_t nextMidnight = (a.dayNumber + 1) * kSecondsPerDay;
        return barStart <= tickTime && static_cast<int64_t>(tickTime) < nextMidnight + dayRollOverSeconds;
    }
    case kPeriodWeek:
        return weekIndex(barStart) == weekIndex(tickTime);
    case kPeriodMonth:
        return a.year == b.year && a.month == b.month;
    default:
        return false;
    }
}

uint32_t BarStartTime(int period, uint32_t time)
{
    const TCalendarTime t = SplitUnixTime(time);
    const int64_t midnight = t.dayNumber * kSecondsPerDay;
    switch (period) {
    case kPeriodMin1:
    case kPeriodMin5:
    case kPeriodMin15:
    case kPeriodMin30:
        // Rounds the minute down to a multiple of the period: 10:14 with period 5 gives 10:10.
        return static_cast<uint32_t>(midnight + t.hour * 3600 + (t.minute / period) * period * 60);
    case kPeriodH1:
    case kPeriodH4:
        // Rounds the hour down in minutes: hour 14 with H4 gives 840 / 240 * 240 = 720, that is
        // hour 12.
        return static_cast<uint32_t>(midnight + (((t.hour * 60) / period * period) / 60) * 3600);
    case kPeriodDay:
        return static_cast<uint32_t>(midnight);
    case kPeriodWeek:
        // Start of the 7-day step that weekIndex puts the time in, counted from the origin.
        return static_cast<uint32_t>(kWeekOrigin + weekIndex(time) * 7 * kSecondsPerDay);
    case kPeriodMonth:
        return static_cast<uint32_t>(UnixFromCivil(t.year, t.month, 1));
    default:
        return time;
    }
}

int BarDateValue(uint32_t time)
{
    const TCalendarTime t = SplitUnixTime(time);
    // Packs the date into one integer, year * 10000 + month * 100 + day, so month 3 and day 7 end
    // in 0307.
    return t.year * 10000 + t.month * 100 + t.day;
}

int BarTimeValue(uint32_t time)
{
    const TCalendarTime t = SplitUnixTime(time);
    return t.hour * 100 + t.minute;
}

} // namespace kmx
