/*
 * Table-driven checks of the number display helpers: amounts with thousands separators and prices
 * without, decimal places taken from a price unit, tolerant equality and comparison, and the
 * parsing and formatting of trade lot lists. Each FormatCase row goes through both FormatAmount
 * and FormatPrice, so the two must agree apart from the separators.
 */
#include "NumberFormat.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kmx;

namespace {

struct FormatCase
{
    int decimals;
    // When true, a value of exactly 0 formats as empty text.
    bool emptyIfZero;
    const char* prefix;
    double value;
    const char* amount; // with thousands separators
    const char* price;  // without
};

// The decimals argument is clamped into 0 to 7, so -1 gives 0 and 9 gives 7; 999999.995 shows a
// rounding carry that adds a new thousands group.
const FormatCase kFormatCases[] = {
    {2, false, "", 1234567.891, "1,234,567.89", "1234567.89"},
    {2, true, "", 0.0, "", ""},
    {2, false, "", 0.0, "0.00", "0.00"},
    {0, false, "$", 1234.5, "$1,235", "$1235"},
    {2, false, "", -1234.567, "-1,234.57", "-1234.57"},
    {2, false, "", -0.001, "0.00", "0.00"}, // no "-0.00"
    {2, false, "", 2.675, "2.68", "2.68"},  // rounds as it reads, not as binary
    {2, false, "", 999999.995, "1,000,000.00", "1000000.00"},
    {3, false, "", 999.9996, "1,000.000", "1000.000"},
    {5, false, "", 1.23456, "1.23456", "1.23456"},
    {7, false, "", 0.1234567, "0.1234567", "0.1234567"},
    {9, false, "", 0.5, "0.5000000", "0.5000000"}, // at most 7 decimals
    {-1, false, "", 12.5, "13", "13"},
    {2, false, "", 100, "100.00", "100.00"},
    {2, false, "", 123, "123.00", "123.00"},
    {1, false, "", 1234, "1,234.0", "1234.0"},
    {2, true, "", 0.001, "0.00", "0.00"}, // only an exact 0 is empty
    {2, false, "", 1e20, "100,000,000,000,000,000,000.00", "100000000000000000000.00"},
    {2, false, "", std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
};

} // namespace

TEST(NumberFormat, AmountAndPrice)
{
    for (const auto& c : kFormatCases) {
        EXPECT_EQ(FormatAmount(c.decimals, c.emptyIfZero, c.prefix, c.value), c.amount)
            << c.value << " with " << c.decimals;
        EXPECT_EQ(FormatPrice(c.decimals, c.emptyIfZero, c.prefix, c.value), c.price)
            << c.value << " with " << c.decimals;
    }
}

TEST(NumberFormat, DigitsOfUnit)
{
    // DigitsOfUnit gives the decimals that a tick size needs, but never more than 4: 0.00001 still
    // gives 4, and 0.025 gives 2.
    const std::pair<double, int> cases[] = {{1, 0},    {10, 0},    {0.5, 1},   {0.1, 1},    {0.05, 2},
                                            {0.01, 2}, {0.025, 2}, {0.001, 3}, {0.0001, 4}, {0.00001, 4}};
    for (const auto& [unit, digits] : cases) {
        EXPECT_EQ(DigitsOfUnit(unit), digits) << unit;
    }
}

TEST(NumberFormat, SameValue6AndCompareValue4)
{
    // The pairs bracket the tolerance: a gap of 8e-7 counts as the same value, a gap of 1e-6 does
    // not.
    EXPECT_TRUE(SameValue6(1.0000001, 1.0000009));
    EXPECT_FALSE(SameValue6(1.000001, 1.000002));
    EXPECT_TRUE(SameValue6(1e300, 1e300)); // no integer overflow on huge values
    EXPECT_FALSE(SameValue6(1e300, 2e300));

    // The gaps are 4e-5, which counts as a tie, and 6e-5, which does not; the last pair shows huge
    // values of opposite sign still compare.
    EXPECT_EQ(CompareValue4(1.23444, 1.2344), 0);
    EXPECT_EQ(CompareValue4(1.23456, 1.2345), 1);
    EXPECT_EQ(CompareValue4(1.2344, 1.2345), -1);
    EXPECT_EQ(CompareValue4(-1e300, 1e300), -1);
}

TEST(NumberFormat, LotLists)
{
    struct Case
    {
        const char* text;
        double maximum;
        std::vector<double> lots;
    };
    // A maximum above zero that is not already in the list goes first, and lots above it are
    // dropped; a maximum of 0 means no limit.
    const Case cases[] = {
        {"1;2;5;10", 0, {1, 2, 5, 10}},
        {"1;2;5;10", 3, {3, 1, 2}}, // the maximum goes to the front
        {"1;2;5;10", 5, {1, 2, 5}}, // already there
        {"1;2;5;10", 20, {20, 1, 2, 5, 10}},
        {"1;;abc;2.5;", 0, {1, 2.5}}, // empty and unreadable pieces dropped
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LotListFromText(c.text, c.maximum), c.lots) << c.text << " max " << c.maximum;
    }

    ASSERT_EQ(DefaultLotList().size(), 22u);
    // A maximum of 12 keeps the first ten built-in lots, ending at 10; a maximum of 0 keeps all
    // 22.
    const auto upTo12 = LotListFromValues(DefaultLotList(), 12);
    ASSERT_EQ(upTo12.size(), 10u); // the built-in list never gets the maximum inserted
    EXPECT_EQ(upTo12.back(), 10);
    EXPECT_EQ(LotListFromValues(DefaultLotList(), 0).size(), 22u);
}

TEST(NumberFormat, LotTexts)
{
    struct Case
    {
        double lots;
        double factor;
        const char* text;
    };
    // FormatLot multiplies the lots by the factor: whole results under 10 keep one decimal,
    // results from 10 up have none, and 1000 gets a thousands separator.
    const Case cases[] = {
        {5, 0.01, "0.05"}, {1, 0.1, "0.1"},  {1, 1, "1.0"},      {9, 1, "9.0"},
        {10, 1, "10"},     {15, 0.5, "7.5"}, {1000, 1, "1,000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatLot(c.lots, c.factor), c.text) << c.lots << " x " << c.factor;
    }
    EXPECT_EQ(FormatLotList({3, 1, 2}, 1), (std::vector<std::string>{"3.0", "1.0", "2.0"}));
}
