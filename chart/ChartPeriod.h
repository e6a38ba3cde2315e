#pragma once

#include <cstdint>

namespace kmx {

// Bar periods in minutes, as the period actions request them.
inline constexpr int kPeriodMin1 = 1;
inline constexpr int kPeriodMin5 = 5;
inline constexpr int kPeriodMin15 = 15;
inline constexpr int kPeriodMin30 = 30;
inline constexpr int kPeriodH1 = 60;
inline constexpr int kPeriodH4 = 240;
inline constexpr int kPeriodDay = 1440;
inline constexpr int kPeriodWeek = 10080;
inline constexpr int kPeriodMonth = 43200;

// The day bar takes ticks until this time of the following day (the dealer's settlement).
inline constexpr int kDefaultDayRollOverSeconds = 6 * 3600;

// Calendar parts of a Unix time read without any time-zone shift.
struct TCalendarTime
{
    int year;
    int month; // 1..12
    int day;   // 1..31
    int hour;
    int minute;
    int second;
    int64_t dayNumber; // whole days since 1970-01-01 (floor)
};

TCalendarTime SplitUnixTime(int64_t seconds);
int64_t UnixFromCivil(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Whether a tick at `tickTime` belongs to the bar of period `period` that starts at `barStart`.
// Minutes (1, 5, 15, 30): same hour and minute / period; hours (60, 240): same day and
// hour * 60 / period; day: from the bar start until the next midnight plus the roll-over; week:
// same week counted from Sunday 2012-03-04; month: same month; any other period: never.
bool IsSameBar(int period, int dayRollOverSeconds, uint32_t barStart, uint32_t tickTime);

// Start of the bar of period `period` that a tick at `time` opens (the time itself for a period
// without rule).
uint32_t BarStartTime(int period, uint32_t time);

// The values a bar start hands to the chart: the date as the number YYYYMMDD and the time as the
// number hhnn (09:30 gives 930).
int BarDateValue(uint32_t time);
int BarTimeValue(uint32_t time);

} // namespace kmx
