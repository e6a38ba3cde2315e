#pragma once

#include "TProducts.h"
#include "TQuoteRecord.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace kmx {

// One bar of the history service, as it goes on the wire (44 bytes).
struct TSimBar
{
    uint32_t start = 0;
    double open = 0;
    double low = 0;
    double high = 0;
    double close = 0;
};

// The practice market: the dealer's products with a seeded random walk of their quotes, the day's
// high and low, and bar history built from the same walk. The same seed gives the same quotes.
// Plain C++; the caller supplies the clock (seconds since 1970 on the local clock, as quotes carry).
class TSimMarket
{
public:
    static constexpr uint8_t kDirectionSame = 0;
    static constexpr uint8_t kDirectionUp = 1;
    static constexpr uint8_t kDirectionDown = 2;
    // Most bars one history reply carries (its byte count is a 16-bit value).
    static constexpr int kMaxHistoryBars = 1489;
    // Products with a Seq of this or more are reference prices, not tradable.
    static constexpr int32_t kReferenceSeq = 1000;

    explicit TSimMarket(uint64_t seed);

    TProducts& Products() { return products_; }
    const TProducts& Products() const { return products_; }
    TProductItem* Product(std::string_view symbol) { return products_.ProductBySymbol(symbol); }

    // One round of the random walk over every product; returns the new quotes.
    std::vector<TQuoteRecord> Round(int64_t now);
    // Sets one product's quote; false plus a text for an unknown symbol or a price that is not
    // positive or an ask below the bid.
    bool
    SetPrice(std::string_view symbol, double bid, double ask, int64_t now, TQuoteRecord& quote, std::string* errorText);
    // The current quote of every product.
    std::vector<TQuoteRecord> AllQuotes() const;

    // Bars of the product whose DSymbol (or Symbol) is `dataSymbol`, for `period` minutes (1, 5, 15,
    // 30, 60, 240, 1440, 10080, 43200), oldest first, ending with the bar that holds `now` and
    // closes at the current bid; none for an unknown symbol or period. At most kMaxHistoryBars and
    // none older than five years.
    std::vector<TSimBar> History(std::string_view dataSymbol, int period, int64_t now) const;
    static bool IsHistoryPeriod(int period);

private:
    struct State
    {
        double base = 0;
        double high = 0;
        double low = 0;
        uint8_t direction = kDirectionSame;
        int64_t time = 0;
        int64_t day = 0;
    };

    void Apply(size_t index, double bid, int64_t now);
    TQuoteRecord QuoteOf(size_t index) const;

    uint64_t seed_;
    std::mt19937_64 rng_;
    TProducts products_;
    std::vector<State> states_;
};

} // namespace kmx
