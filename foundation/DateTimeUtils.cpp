/*
 * Converts between day-count TDateTime values, calendar parts, Unix seconds and formatted text.
 * Encoding and decoding go through day numbers since 1970 in proleptic Gregorian arithmetic,
 * shifted by kUnixDateDelta, and keep the time fraction counting forward even for negative values.
 * FormatDateTime decodes once and then walks the pattern in runs of one repeated letter; the
 * FormatTime family only chooses the pattern. The clock functions read the system clock and add
 * the local zone offset, giving local wall-clock values rather than UTC ones.
 */
#include "DateTimeUtils.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kmx {
namespace {

constexpr int64_t kMsPerDay = 86400000;
// 0001-01-01 and 9999-12-31 as day numbers.
constexpr double kMinDay = -693593.0;
constexpr double kMaxDay = 2958465.0;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years counted from March put the leap day last; 1970-01-01 gives y 1969, era 4, yoe 369, doy
    // 306, doe 135080 and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int* year, int* month, int* day)
{
    // Inverse of daysFromCivil with the same March-based years and 400-year eras; adding 719468
    // moves day 0 from 1970-01-01 to 0000-03-01.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, since it indexes the table directly.
int daysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

void appendNumber(std::string& out, int value, int width)
{
    char buffer[16];
    // Width 1 adds no padding and width 2 turns 7 into "07"; longer values are never cut.
    std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
    out += buffer;
}

// word must be lower case, since only the text side is folded, and pos must not exceed
// text.size().
bool startsWithNoCase(std::string_view text, size_t pos, std::string_view word)
{
    if (text.size() - pos < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        char c = text[pos + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int64_t localOffsetSeconds(std::time_t when)
{
    std::tm local{};
    // tm_gmtoff is the offset east of UTC in seconds at that instant, so daylight saving is
    // included.
    localtime_r(&when, &local);
    return local.tm_gmtoff;
}

} // namespace

bool EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond, TDateTime* value)
{
    // The month test comes before daysInMonth in this chain, so the table is never indexed with a
    // bad month.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 || millisecond > 999) {
        return false;
    }
    const double date =
        static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) +
        kUnixDateDelta;
    // At most 86399999 ms, which fits an int; 1899-12-29 06:00 gives date -1, time 0.25 and a
    // value of -1 - 0.25 = -1.25.
    const double time =
        static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) / static_cast<double>(kMsPerDay);
    // Before 1899-12-30 the fraction still counts forward in the day.
    *value = date >= 0 ? date + time : date - time;
    return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond)
{
    TDateTime value = 0;
    // An invalid date and 1899-12-30 00:00 both come back as 0.
    return EncodeDateTime(year, month, day, hour, minute, second, millisecond, &value) ? value : 0;
}

bool DecodeDateTime(TDateTime value, TDateTimeParts* parts)
{
    // One day of slack is allowed here because rounding below can still move the day; the exact
    // range is checked afterwards.
    if (!std::isfinite(value) || value < kMinDay - 1 || value > kMaxDay + 1) {
        return false;
    }
    double whole = std::trunc(value);
    // fabs keeps the fraction forward for negative values: -1.25 gives whole -1 and 21600000 ms,
    // i.e. 06:00.
    int64_t ms = std::llround(std::fabs(value - whole) * static_cast<double>(kMsPerDay));
    int64_t day = static_cast<int64_t>(whole);
    // A fraction that rounds to a full day rolls over: 0.9999999999 becomes day 1 at 00:00:00.000.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        ++day;
    }
    if (static_cast<double>(day) < kMinDay || static_cast<double>(day) > kMaxDay) {
        return false;
    }
    // unixDay also drives the weekday below, where the double modulo keeps negative days in range:
    // day -1 gives (3 + 7) % 7 = 3, so 4, Wednesday.
    const int64_t unixDay = day - static_cast<int64_t>(kUnixDateDelta);
    civilFromDays(unixDay, &parts->Year, &parts->Month, &parts->Day);
    parts->Hour = static_cast<int>(ms / 3600000);
    parts->Minute = static_cast<int>(ms / 60000 % 60);
    parts->Second = static_cast<int>(ms / 1000 % 60);
    parts->Millisecond = static_cast<int>(ms % 1000);
    // 1970-01-01 was a Thursday.
    parts->DayOfWeek = static_cast<int>(((unixDay + 4) % 7 + 7) % 7) + 1;
    return true;
}

int64_t DateTimeToUnix(TDateTime value)
{
    // 25569.5 is 1970-01-01 12:00 and gives 43200. The test below is negated so NaN fails it too,
    // and NaN alone differs from itself.
    const double seconds = std::round((value - kUnixDateDelta) * 86400.0);
    // Out-of-range input is clamped rather than converted with undefined behaviour.
    if (!(seconds > -9.2e18)) {
        return seconds != seconds ? 0 : INT64_MIN;
    }
    if (seconds > 9.2e18) {
        return INT64_MAX;
    }
    return static_cast<int64_t>(seconds);
}

TDateTime UnixToDateTime(int64_t seconds)
{
    // 86400 seconds give 25570, one day after the Unix start.
    return kUnixDateDelta + static_cast<double>(seconds) / 86400.0;
}

std::string FormatDateTime(std::string_view pattern, TDateTime value, char dateSeparator)
{
    TDateTimeParts t;
    if (!DecodeDateTime(value, &t)) {
        return std::string();
    }
    // The whole pattern is scanned first, so an hour field placed before its am/pm marker is
    // already on the 12-hour clock.
    const bool twelveHour = [&] {
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (startsWithNoCase(pattern, i, "am/pm") || startsWithNoCase(pattern, i, "a/p")) {
                return true;
            }
        }
        return false;
    }();

    std::string out;
    bool afterHour = false;
    size_t i = 0;
    while (i < pattern.size()) {
        const char c = lower(pattern[i]);
        // A run counts the same letter in either case, so "MMmm" is one four-letter month field.
        size_t run = 1;
        while (i + run < pattern.size() && lower(pattern[i + run]) == c) {
            ++run;
        }
        switch (c) {
        case '"':
        case '\'': {
            // The literal ends at the next quote of the same kind or, when unclosed, at the end of
            // the pattern; i then steps past that quote.
            size_t close = pattern.find(pattern[i], i + 1);
            if (close == std::string_view::npos) {
                close = pattern.size();
            }
            out.append(pattern.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        case 'y':
            if (run <= 2) {
                appendNumber(out, t.Year % 100, 2);
            } else {
                appendNumber(out, t.Year, 4);
            }
            break;
        case 'm':
            // afterHour is set only by an h run and survives spaces and colons, so "hh:mm" prints
            // minutes while "hh.mm" prints the month.
            if (afterHour && run <= 2) {
                appendNumber(out, t.Minute, run == 1 ? 1 : 2);
            } else if (run <= 2) {
                appendNumber(out, t.Month, run == 1 ? 1 : 2);
            } else {
                out += run == 3 ? kShortMonths[t.Month - 1] : kLongMonths[t.Month - 1];
            }
            break;
        case 'd':
            if (run <= 2) {
                appendNumber(out, t.Day, run == 1 ? 1 : 2);
            } else {
                out += run == 3 ? kShortDays[t.DayOfWeek - 1] : kLongDays[t.DayOfWeek - 1];
            }
            break;
        case 'h': {
            int hour = t.Hour;
            if (twelveHour) {
                hour = hour % 12 == 0 ? 12 : hour % 12;
            }
            appendNumber(out, hour, run == 1 ? 1 : 2);
            afterHour = true;
            // continue skips the reset at the loop's end, which would otherwise clear afterHour at
            // once.
            i += run;
            continue;
        }
        case 'n':
            appendNumber(out, t.Minute, run == 1 ? 1 : 2);
            break;
        case 's':
            appendNumber(out, t.Second, run == 1 ? 1 : 2);
            break;
        case 'z':
            if (run >= 3) {
                appendNumber(out, t.Millisecond, 3);
            } else {
                appendNumber(out, t.Millisecond, 1);
            }
            break;
        case 'a':
            // The markers consume their own length rather than the run, and their output is lower
            // case whatever the pattern's case.
            if (startsWithNoCase(pattern, i, "am/pm")) {
                out += t.Hour < 12 ? "am" : "pm";
                i += 5;
                continue;
            }
            if (startsWithNoCase(pattern, i, "a/p")) {
                out += t.Hour < 12 ? 'a' : 'p';
                i += 3;
                continue;
            }
            out.append(pattern.substr(i, run));
            break;
        case '/':
            out.append(run, dateSeparator);
            break;
        default:
            out.append(pattern.substr(i, run));
            break;
        }
        // A minute field ("m" after "h") only follows the hour directly or across separators.
        if (c != ' ' && c != ':') {
            afterHour = false;
        }
        i += run;
    }
    return out;
}

std::string FormatTime(std::string_view pattern, char dateSeparator, TDateTime value)
{
    // Any value below 1, negative dates included, is shown with the fixed time pattern.
    if (value == 0) {
        return std::string();
    }
    return FormatDateTime(value < 1 ? std::string_view("hh:nn:ss") : pattern, value, dateSeparator);
}

std::string FormatShortTime(std::string_view pattern, char dateSeparator, TDateTime value)
{
    if (value == 0) {
        return std::string();
    }
    return FormatDateTime(value < 1 ? std::string_view("hh:nn") : pattern, value, dateSeparator);
}

std::string FormatUnixTime(int64_t seconds, std::string_view pattern, char dateSeparator)
{
    // Positive seconds give values from 25569 up, so they always use the caller's pattern.
    if (seconds == 0) {
        return std::string();
    }
    return FormatTime(pattern, dateSeparator, UnixToDateTime(seconds));
}

int64_t UnixNow()
{
    using namespace std::chrono;
    const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Rounded to the nearest second before the offset is looked up for that instant; an offset of
    // 28800 moves the result eight hours ahead.
    const int64_t seconds = (ms + 500) / 1000;
    return seconds + localOffsetSeconds(static_cast<std::time_t>(seconds));
}

TDateTime LocalNow()
{
    using namespace std::chrono;
    const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // The offset is looked up at the truncated second and added in milliseconds, keeping the
    // sub-second part.
    const int64_t localMs = ms + localOffsetSeconds(static_cast<std::time_t>(ms / 1000)) * 1000;
    return kUnixDateDelta + static_cast<double>(localMs) / static_cast<double>(kMsPerDay);
}

int LocalTimeZoneHours()
{
    // Integer division truncates toward zero: 19800 s gives 5 and -12600 s gives -3.
    return static_cast<int>(localOffsetSeconds(std::time(nullptr)) / 60 / 60);
}

TDateTime ShiftHours(double fromZone, double toZone, TDateTime time)
{
    // From zone 8 to zone 0 subtracts 8 / 24, about 0.333 of a day.
    return time + (toZone - fromZone) / 24.0;
}

} // namespace kmx
