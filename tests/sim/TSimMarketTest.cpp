/*
 * Tests for TSimMarket: seeded quote rounds, how SetPrice derives conversion rates and rejects bad
 * prices, and the History bars built for each chart period. Each test makes its own market with a
 * fixed seed and the fixed clock kNow, so the results never depend on wall time.
 */
#include "TSimMarket.h"

#include "ChartPeriod.h"

#include <gtest/gtest.h>

using namespace kmx;

namespace {

constexpr int64_t kNow = 1765000000; // a Saturday evening in December 2025

} // namespace

TEST(TSimMarket, SameSeedSameQuotesOtherSeedOtherQuotes)
{
    // a and b share seed 7, so their quotes must match round for round; c, with seed 8, must
    // differ in at least one bid.
    TSimMarket a(7), b(7), c(8);
    std::vector<TQuoteRecord> qa, qb, qc;
    for (int round = 0; round < 50; ++round) {
        qa = a.Round(kNow + round);
        qb = b.Round(kNow + round);
        qc = c.Round(kNow + round);
    }
    // Only the quotes of the fiftieth round are compared.
    ASSERT_EQ(qa.size(), qb.size());
    bool differs = false;
    for (size_t i = 0; i < qa.size(); ++i) {
        EXPECT_EQ(qa[i].Symbol(), qb[i].Symbol());
        EXPECT_EQ(qa[i].bid, qb[i].bid);
        EXPECT_EQ(qa[i].ask, qb[i].ask);
        EXPECT_LE(qa[i].low, qa[i].bid);
        EXPECT_GE(qa[i].high, qa[i].bid);
        differs = differs || qa[i].bid != qc[i].bid;
    }
    EXPECT_TRUE(differs);
}

TEST(TSimMarket, SpreadIsPipsTimesPointAndRatesFollowTheKind)
{
    TSimMarket market(1);
    TQuoteRecord quote;
    ASSERT_TRUE(market.SetPrice("USDJPY", 80.00, 80.02, kNow, quote, nullptr));
    const TProductItem* jpy = market.Product("USDJPY");
    // 0.0125 is 1/80.00, the reciprocal of the USDJPY bid.
    EXPECT_DOUBLE_EQ(jpy->Rate, 0.0125);
    EXPECT_DOUBLE_EQ(jpy->MRate, 1.0);
    // The cross converts its profit through USDJPY and its amount through EURUSD.
    ASSERT_TRUE(market.SetPrice("EURUSD", 1.2345, 1.2347, kNow, quote, nullptr));
    ASSERT_TRUE(market.SetPrice("EURJPY", 98.76, 98.80, kNow, quote, nullptr));
    const TProductItem* cross = market.Product("EURJPY");
    EXPECT_DOUBLE_EQ(cross->Rate, 0.0125);
    // Rounded to the cross's own two decimals, as the terminal rounds it.
    EXPECT_DOUBLE_EQ(cross->MRate, 1.23);
    // A round reprices every product, after which each spread must be Pips times dUnit within
    // 1e-9.
    market.Round(kNow + 1);
    for (const char* symbol : {"EURUSD", "USDJPY", "XAUUSD"}) {
        const TProductItem* product = market.Product(symbol);
        EXPECT_NEAR(product->Ask - product->Bid, product->Pips * product->dUnit, 1e-9) << symbol;
    }
    std::string error;
    // Unknown symbol, bid above ask and zero bid are each rejected.
    EXPECT_FALSE(market.SetPrice("NOPE", 1, 2, kNow, quote, &error));
    EXPECT_FALSE(market.SetPrice("EURUSD", 1.2, 1.1, kNow, quote, &error));
    EXPECT_FALSE(market.SetPrice("EURUSD", 0, 1.1, kNow, quote, &error));
}

TEST(TSimMarket, HistoryOfEveryPeriodEndsAtTheLiveBid)
{
    TSimMarket market(3);
    TQuoteRecord quote;
    ASSERT_TRUE(market.SetPrice("EURUSD", 1.2345, 1.2347, kNow, quote, nullptr));
    for (int period : {1, 5, 15, 30, 60, 240, 1440, 10080, 43200}) {
        SCOPED_TRACE(period);
        // The symbol is given in lower case, so the lookup must ignore case.
        std::vector<TSimBar> bars = market.History("eurusd", period, kNow);
        ASSERT_FALSE(bars.empty());
        EXPECT_LE(bars.size(), size_t(TSimMarket::kMaxHistoryBars));
        EXPECT_EQ(bars.back().start, BarStartTime(period, uint32_t(kNow)));
        EXPECT_DOUBLE_EQ(bars.back().close, 1.2345);
        // No bar may start more than five years before kNow.
        EXPECT_GE(int64_t(bars.front().start), kNow - 5 * 365 * 86400LL);
        for (size_t i = 0; i < bars.size(); ++i) {
            EXPECT_EQ(bars[i].start, BarStartTime(period, bars[i].start));
            EXPECT_GT(bars[i].low, 0);
            EXPECT_LE(bars[i].low, std::min(bars[i].open, bars[i].close));
            EXPECT_GE(bars[i].high, std::max(bars[i].open, bars[i].close));
            if (i > 0) {
                EXPECT_LT(bars[i - 1].start, bars[i].start);
                // Bars form a chain: each open equals the previous close.
                EXPECT_DOUBLE_EQ(bars[i - 1].close, bars[i].open);
            }
        }
    }
    // With one-minute bars the history is long enough to fill the whole cap.
    EXPECT_EQ(market.History("EURUSD", 1, kNow).size(), size_t(TSimMarket::kMaxHistoryBars));
    EXPECT_TRUE(market.History("NOPE", 1, kNow).empty());
    // A period outside the listed set, such as 10 or 0, yields no bars.
    EXPECT_TRUE(market.History("EURUSD", 10, kNow).empty());
    EXPECT_TRUE(market.History("EURUSD", 0, kNow).empty());
}
