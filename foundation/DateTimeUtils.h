#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kmx {

// A calendar date and time as the records carry it: days since 1899-12-30 00:00, the fraction being
// the time of day. Before that day the whole part counts days back and the fraction still runs
// forward in the day (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

// Day number of 1970-01-01, the start of Unix time.
constexpr double kUnixDateDelta = 25569.0;

struct TDateTimeParts
{
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Millisecond = 0;
    int DayOfWeek = 0; // 1 = Sunday ... 7 = Saturday
};

// Builds the value of a date and time; false for a date outside 0001-01-01 .. 9999-12-31 or a time
// outside the day.
bool EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond, TDateTime* value);
// The same with the value returned, 0 for an invalid date.
TDateTime
EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0);
// Splits a value into its parts, rounded to the millisecond; false for a value outside the years
// 1 to 9999 or not a number.
bool DecodeDateTime(TDateTime value, TDateTimeParts* parts);

// Conversions between calendar values and seconds since 1970-01-01 00:00, without any time-zone
// shift; seconds are rounded to the nearest.
int64_t DateTimeToUnix(TDateTime value);
TDateTime UnixToDateTime(int64_t seconds);

// Formats a value with a date-and-time pattern: y/yy (two-digit year), yyyy, m/mm (month, or minute
// right after an hour), mmm/mmmm (English month names), d/dd, ddd/dddd (English day names), h/hh,
// n/nn, s/ss, z/zzz, am/pm and a/p (12-hour clock), "/" (the date separator), ":" and quoted
// literals; letters are case-insensitive and every other character stands as it is.
std::string FormatDateTime(std::string_view pattern, TDateTime value, char dateSeparator = '-');

// Display of a time: empty for 0, "hh:nn:ss" for a value without a date part (below 1), otherwise
// the pattern. FormatShortTime shows a pure time as "hh:nn". FormatUnixTime takes seconds since
// 1970-01-01 and is empty for 0.
std::string FormatTime(std::string_view pattern, char dateSeparator, TDateTime value);
std::string FormatShortTime(std::string_view pattern, char dateSeparator, TDateTime value);
std::string FormatUnixTime(int64_t seconds, std::string_view pattern, char dateSeparator);

// The local date and time now, counted as seconds since 1970-01-01 without any time-zone
// adjustment, rounded to the nearest second (the clock the dealer's quotes are stamped with).
int64_t UnixNow();
// The local date and time now as a calendar value.
TDateTime LocalNow();
// The computer's current offset from UTC in whole hours (fraction dropped; east is positive).
int LocalTimeZoneHours();
// Moves a calendar value from one zone to another: Time + (ToZone - FromZone) hours.
TDateTime ShiftHours(double fromZone, double toZone, TDateTime time);

} // namespace kmx
