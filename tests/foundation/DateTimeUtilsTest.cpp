/*
 * Checks the date-time helpers. A TDateTime is a double that counts days from 1899-12-30, with the
 * time of day as the fraction, as the cases encode (25569.0 is 1970-01-01). The tests cover
 * encoding and decoding with range checks, conversion to and from Unix seconds with clamping,
 * pattern formatting, the time-display helpers, and local-zone queries. TimeZoneScope sets TZ for
 * one loop pass and then restores it, so the zone does not carry into later tests.
 */
#include "DateTimeUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

using namespace kmx;

namespace {

// Runs a block with the process time zone set to a POSIX rule, then restores it.
class TimeZoneScope
{
public:
    // Saves any existing TZ before overwriting it; tzset makes the C library read the variable
    // again.
    explicit TimeZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) {
            FOld = old;
            FHadOld = true;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the saved TZ, or removes it if there was none, then reads it again.
    ~TimeZoneScope()
    {
        if (FHadOld) {
            ::setenv("TZ", FOld.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string FOld;
    // Tells an unset TZ apart from an empty one, so the destructor can unset it instead of setting
    // it to empty.
    bool FHadOld = false;
};

} // namespace

TEST(DateTime, EncodeAndDecode)
{
    struct Case
    {
        int y, mo, d, h, mi, s, ms;
        double value;
    };
    // In the last case the fraction 0.999999988… is 86399999 ms out of 86400000, that is
    // 23:59:59.999.
    const Case cases[] = {
        {1899, 12, 30, 0, 0, 0, 0, 0.0},
        {1970, 1, 1, 0, 0, 0, 0, 25569.0},
        {2000, 1, 1, 12, 0, 0, 0, 36526.5},
        {1899, 12, 29, 6, 0, 0, 0, -1.25}, // before the epoch the fraction still runs forward
        {2024, 2, 29, 23, 59, 59, 999, 45351.999999988424},
    };
    for (const auto& c : cases) {
        TDateTime value = 0;
        ASSERT_TRUE(EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms, &value)) << c.y << '-' << c.mo;
        EXPECT_NEAR(value, c.value, 1e-9);
        TDateTimeParts parts;
        ASSERT_TRUE(DecodeDateTime(value, &parts));
        EXPECT_EQ(parts.Year, c.y);
        EXPECT_EQ(parts.Month, c.mo);
        EXPECT_EQ(parts.Day, c.d);
        EXPECT_EQ(parts.Hour, c.h);
        EXPECT_EQ(parts.Minute, c.mi);
        EXPECT_EQ(parts.Second, c.s);
        EXPECT_EQ(parts.Millisecond, c.ms);
    }

    TDateTime value = 0;
    // 29 February in a year that is not a leap year, month 13 and hour 24 are all refused.
    EXPECT_FALSE(EncodeDateTime(2023, 2, 29, 0, 0, 0, 0, &value));
    EXPECT_FALSE(EncodeDateTime(2024, 13, 1, 0, 0, 0, 0, &value));
    EXPECT_FALSE(EncodeDateTime(2024, 1, 1, 24, 0, 0, 0, &value));

    // Less than half a millisecond before midnight is the next day.
    TDateTimeParts parts;
    // 0.4 ms before the end of the day rounds to the nearest millisecond, which is midnight
    // starting day 2.
    ASSERT_TRUE(DecodeDateTime(25569.0 + (86400000.0 - 0.4) / 86400000.0, &parts));
    EXPECT_EQ(parts.Day, 2);
    EXPECT_EQ(parts.Hour, 0);
    EXPECT_EQ(parts.DayOfWeek, 6); // 1970-01-02 was a Friday

    EXPECT_FALSE(DecodeDateTime(std::numeric_limits<double>::quiet_NaN(), &parts));
    // 1e12 days is far past any year the decoder accepts, so decoding fails.
    EXPECT_FALSE(DecodeDateTime(1e12, &parts));
}

TEST(DateTime, UnixConversions)
{
    EXPECT_EQ(DateTimeToUnix(25569.0), 0);
    EXPECT_EQ(UnixToDateTime(0), 25569.0);
    for (int64_t seconds : {int64_t{1}, int64_t{1700000000}, int64_t{4102444799}, int64_t{-86400}}) {
        // Each value survives the round trip exactly, including a negative one from before 1970.
        EXPECT_EQ(DateTimeToUnix(UnixToDateTime(seconds)), seconds);
    }
    // Out-of-range values are clamped, not converted with undefined behaviour.
    EXPECT_EQ(DateTimeToUnix(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(DateTimeToUnix(1e300), std::numeric_limits<int64_t>::max());
}

TEST(DateTime, Patterns)
{
    const TDateTime value = EncodeDateTime(2024, 2, 9, 15, 7, 5, 42);
    struct Case
    {
        const char* pattern;
        char separator;
        const char* text;
    };
    // Pattern letters match regardless of case, as HH:NN:SS shows; zzz is milliseconds padded to
    // three digits; text in single or double quotes is copied as it stands.
    const Case cases[] = {
        {"yyyy/mm/dd hh:nn:ss", '-', "2024-02-09 15:07:05"},
        {"yyyy.mm.dd hh:nn", '.', "2024.02.09 15:07"},
        {"yyyy-mm-dd", '/', "2024-02-09"}, // only "/" is the separator
        {"yy/m/d h:n:s", '/', "24/2/9 15:7:5"},
        {"hh:mm", '-', "15:07"}, // m after an hour is the minute
        {"mmm d, yyyy", '-', "Feb 9, 2024"},
        {"dddd dd mmmm", '-', "Friday 09 February"},
        {"h:nn am/pm", '-', "3:07 pm"},
        {"HH:NN:SS.zzz", '-', "15:07:05.042"},
        {"'yyyy' \"at\" hh", '-', "yyyy at 15"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime(c.pattern, value, c.separator), c.text) << c.pattern;
    }
}

TEST(DateTime, TimeDisplays)
{
    const TDateTime date = EncodeDateTime(2023, 11, 14, 22, 13, 20);
    // Zero means no time and gives empty text; a value under one day, such as 0.5, ignores the
    // pattern and prints hh:nn:ss.
    EXPECT_EQ(FormatTime("yyyy.mm.dd hh:nn", '.', 0), "");
    EXPECT_EQ(FormatTime("yyyy.mm.dd hh:nn", '.', 0.5), "12:00:00");
    EXPECT_EQ(FormatTime("yyyy.mm.dd hh:nn", '.', date), "2023.11.14 22:13");
    // FormatShortTime prints only hh:nn for a bare time of day.
    EXPECT_EQ(FormatShortTime("yyyy.mm.dd hh:nn", '.', 0), "");
    EXPECT_EQ(FormatShortTime("yyyy.mm.dd hh:nn", '.', 0.75), "18:00");
    EXPECT_EQ(FormatShortTime("yyyy/mm/dd", '-', date), "2023-11-14");
    // Unix 0 is treated as unset; the expected text for 1700000000 is its UTC reading.
    EXPECT_EQ(FormatUnixTime(0, "yyyy-mm-dd hh:nn:ss", '-'), "");
    EXPECT_EQ(FormatUnixTime(1700000000, "yyyy-mm-dd hh:nn:ss", '-'), "2023-11-14 22:13:20");
}

TEST(DateTime, LocalClockAndZones)
{
    struct Case
    {
        const char* zone;
        int hours;
        int offsetSeconds;
    };
    // POSIX rules count west as positive; the fraction of an hour is dropped toward zero.
    const Case cases[] = {
        {"CST-8", 8, 28800}, {"UTC0", 0, 0}, {"EST5", -5, -18000}, {"IST-5:30", 5, 19800}, {"NST3:30", -3, -12600}};
    // IST-5:30 gives 5 hours and NST3:30 gives -3, yet the offset check still sees the full 19800
    // and -12600 seconds, so UnixNow returns local wall-clock seconds.
    for (const auto& c : cases) {
        TimeZoneScope zone(c.zone);
        EXPECT_EQ(LocalTimeZoneHours(), c.hours) << c.zone;
        const int64_t offset = UnixNow() - static_cast<int64_t>(std::time(nullptr));
        EXPECT_NEAR(static_cast<double>(offset), c.offsetSeconds, 1.0) << c.zone;
    }
    // The first call subtracts 8/24 of a day, and swapping the two hour arguments adds it instead.
    EXPECT_NEAR(ShiftHours(8, 0, 45000.5), 45000.5 - 8.0 / 24, 1e-12);
    EXPECT_NEAR(ShiftHours(0, 8, 45000.5), 45000.5 + 8.0 / 24, 1e-12);
}
