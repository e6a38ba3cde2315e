/*
 * Builds the practice market from a fixed product table and moves its quotes by a seeded random
 * walk. The constructor loads each product into the product list with a parallel State entry that
 * holds its opening level and the day's high and low. Apply is the single step that rounds a new
 * bid, derives the ask from the product's spread and updates the day's extremes. Round and
 * SetPrice both go through Apply, and QuoteOf reads the result back. History rebuilds past bars
 * backwards from the live bid, using hashes of the seed, symbol, period and bar start instead of
 * the running generator, so it never disturbs the live walk.
 */
#include "TSimMarket.h"

#include "ChartPeriod.h"
#include "GbkText.h"
#include "NumberRounding.h"

#include <algorithm>
#include <cmath>

namespace kmx {

namespace {

// One row of the product table, copied field by field into a TProductItem; startBid also becomes
// the State's fixed base level.
struct ProductSpec
{
    const char* symbol;
    const char* name; // UTF-8; sent as GBK
    int32_t seq;
    int32_t itype;
    double dUnit;
    int32_t digit;
    int32_t dAmount;
    int32_t pips;
    int32_t stopPips;
    int32_t limitPips;
    int32_t hangPips;
    double startBid;
    const char* currency;
    const char* desCurrency;
    const char* currRefSymbol;
    const char* refSymbol;
};

// The dealer's book: six currency pairs of the three quoting kinds, two metals priced in USD, and
// two reference prices that are shown but never traded.
constexpr ProductSpec kProducts[] = {
    {"EURUSD", "欧元美元", 1, 1, 0.0001, 4, 100000, 2, 10, 10, 10, 1.1000, "EUR", "USD", "", ""},
    {"GBPUSD", "英镑美元", 2, 1, 0.0001, 4, 100000, 3, 10, 10, 10, 1.2700, "GBP", "USD", "", ""},
    {"AUDUSD", "澳元美元", 3, 1, 0.0001, 4, 100000, 3, 10, 10, 10, 0.6600, "AUD", "USD", "", ""},
    {"USDJPY", "美元日元", 4, 2, 0.01, 2, 100000, 2, 10, 10, 10, 148.50, "USD", "JPY", "", ""},
    {"USDCHF", "美元瑞郎", 5, 2, 0.0001, 4, 100000, 3, 10, 10, 10, 0.8800, "USD", "CHF", "", ""},
    {"EURJPY", "欧元日元", 6, 3, 0.01, 2, 100000, 4, 15, 15, 15, 163.30, "EUR", "JPY", "EURUSD", "USDJPY"},
    {"XAUUSD", "黄金", 7, 4, 0.01, 2, 100, 50, 100, 100, 100, 2000.00, "XAU", "USD", "", ""},
    {"XAGUSD", "白银", 8, 4, 0.001, 3, 5000, 30, 50, 50, 50, 24.000, "XAG", "USD", "", ""},
    {"USDX", "美元指数", 1000, 0, 0.01, 2, 0, 0, 0, 0, 0, 104.00, "USD", "", "", ""},
    {"USDCNY", "美元人民币", 1001, 2, 0.0001, 4, 0, 10, 0, 0, 0, 7.1000, "USD", "CNY", "", ""},
};

// Seconds in five calendar years, less two days so that the oldest bar a client keeps is still
// inside its own five-year window.
constexpr int64_t kHistoryWindowSeconds = (5 * 365 - 2) * 86400LL;

uint64_t Mix(uint64_t value)
{
    value += 0x9E3779B97F4A7C15ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

uint64_t HashText(std::string_view text)
{
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : text) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    return hash;
}

// A uniform value in [-1, 1) from a 64-bit draw, identical on every platform.
double Unit(uint64_t draw)
{
    // The top 53 bits divided by 2^52 fall in [0, 2), and subtracting 1 shifts that to [-1, 1);
    // plain integer and double arithmetic keeps the result the same on every platform.
    return static_cast<double>(draw >> 11) / 4503599627370496.0 - 1.0;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Only ASCII case is folded; the size check comes first so that std::equal never reads past
    // the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

TSimMarket::TSimMarket(uint64_t seed) : seed_(seed), rng_(seed)
{
    for (const ProductSpec& spec : kProducts) {
        TProductItem* product = products_.Add();
        product->Symbol = spec.symbol;
        product->DSymbol = spec.symbol;
        product->sName = Utf8ToGbk(spec.name);
        product->Seq = spec.seq;
        product->itype = spec.itype;
        product->dUnit = spec.dUnit;
        product->Digit = spec.digit;
        product->DAmount = spec.dAmount;
        product->Pips = spec.pips;
        product->StopPips = spec.stopPips;
        product->LimitPips = spec.limitPips;
        product->HangPips = spec.hangPips;
        product->Currency = spec.currency;
        product->DesCurency = spec.desCurrency;
        product->CurrRefSymbol = spec.currRefSymbol;
        product->RefSymbol = spec.refSymbol;
        // The two rows with Seq 1000 and 1001 fall at or above kReferenceSeq, so they are quoted
        // but cannot be opened, closed or traded.
        bool tradable = spec.seq < kReferenceSeq;
        product->State = 1;
        product->bCanOpen = tradable ? 1 : 0;
        product->bCanClose = tradable ? 1 : 0;
        product->CanTrade = tradable ? 1 : 0;
        product->FMrgCal = 1;
        product->FProfitCal = 1;
        states_.push_back(State{spec.startBid, 0, 0, kDirectionSame, 0, 0});
    }
    // Two passes so that crosses find the prices of their reference pairs.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < states_.size(); ++i) {
            // With now = 0 the day is 0 and high is still 0, so each product's high and low start
            // at its opening bid.
            Apply(i, states_[i].base, 0);
        }
    }
}

void TSimMarket::Apply(size_t index, double bid, int64_t now)
{
    TProductItem& product = *products_.Items(static_cast<int>(index));
    State& state = states_[index];
    // Every price is rounded to the product's digits before it is stored, so the same walk gives
    // the same stored prices.
    bid = RoundTo(bid, product.Digit);
    // The ask is the bid plus Pips points: EURUSD at 1.1000 with Pips 2 and dUnit 0.0001 gets an
    // ask of 1.1002.
    double ask = RoundTo(bid + product.Pips * product.dUnit, product.Digit);
    // Direction compares the new bid with the product's previous bid, so it must be computed
    // before product.Bid is overwritten.
    state.direction = bid > product.Bid ? kDirectionUp : (bid < product.Bid ? kDirectionDown : kDirectionSame);
    int64_t day = now >= 0 ? now / 86400 : 0;
    // When the day number changes (now / 86400), the high and low restart at this bid; a negative
    // time counts as day 0.
    if (state.high == 0 || day != state.day) {
        state.high = bid;
        state.low = bid;
        state.day = day;
    }
    state.high = std::max(state.high, bid);
    state.low = std::min(state.low, bid);
    state.time = now;
    product.Bid = bid;
    product.Ask = ask;
    products_.RecalcRates(product);
}

TQuoteRecord TSimMarket::QuoteOf(size_t index) const
{
    const TProductItem& product = *products_.Items(static_cast<int>(index));
    const State& state = states_[index];
    TQuoteRecord quote;
    quote.SetSymbol(product.DSymbol);
    quote.bid = product.Bid;
    quote.ask = product.Ask;
    quote.high = state.high;
    quote.low = state.low;
    quote.time = static_cast<int32_t>(state.time);
    quote.direction = state.direction;
    return quote;
}

std::vector<TQuoteRecord> TSimMarket::Round(int64_t now)
{
    std::vector<TQuoteRecord> quotes;
    quotes.reserve(states_.size());
    for (size_t i = 0; i < states_.size(); ++i) {
        const TProductItem& product = *products_.Items(static_cast<int>(i));
        // A step of -3..3 points, pulled back towards the opening level once the price wanders more
        // than two percent away, so a long run stays in a believable range.
        int step = static_cast<int>(rng_() % 7) - 3;
        // Drift is measured against the fixed opening level: EURUSD with base 1.1000 at bid 1.1231
        // has drift 0.021, so an upward step such as +2 becomes -2.
        double drift = (product.Bid - states_[i].base) / states_[i].base;
        if (drift > 0.02 && step > 0) {
            step = -step;
        } else if (drift < -0.02 && step < 0) {
            step = -step;
        }
        // The step is a whole number of points; Apply rounds the result again to the product's
        // digits.
        Apply(i, product.Bid + step * product.dUnit, now);
        quotes.push_back(QuoteOf(i));
    }
    return quotes;
}

bool TSimMarket::SetPrice(std::string_view symbol,
                          double bid,
                          double ask,
                          int64_t now,
                          TQuoteRecord& quote,
                          std::string* errorText)
{
    for (size_t i = 0; i < states_.size(); ++i) {
        TProductItem& product = *products_.Items(static_cast<int>(i));
        if (!EqualsNoCase(product.Symbol, symbol)) {
            continue;
        }
        // The negated comparisons also reject a NaN bid or ask; an infinite ask is caught by the
        // isfinite test.
        if (!(bid > 0) || !(ask >= bid) || !std::isfinite(ask)) {
            if (errorText) {
                *errorText = "bid and ask must be positive with ask not below bid";
            }
            return false;
        }
        // Apply sets the day's high, low and direction from the bid and derives a spread ask,
        // which the caller's rounded ask then replaces before the rates are recalculated.
        Apply(i, bid, now);
        product.Ask = RoundTo(ask, product.Digit);
        products_.RecalcRates(product);
        quote = QuoteOf(i);
        return true;
    }
    if (errorText) {
        *errorText = "unknown symbol " + std::string(symbol);
    }
    return false;
}

std::vector<TQuoteRecord> TSimMarket::AllQuotes() const
{
    std::vector<TQuoteRecord> quotes;
    for (size_t i = 0; i < states_.size(); ++i) {
        quotes.push_back(QuoteOf(i));
    }
    return quotes;
}

bool TSimMarket::IsHistoryPeriod(int period)
{
    switch (period) {
    case kPeriodMin1:
    case kPeriodMin5:
    case kPeriodMin15:
    case kPeriodMin30:
    case kPeriodH1:
    case kPeriodH4:
    case kPeriodDay:
    case kPeriodWeek:
    case kPeriodMonth:
        return true;
    default:
        return false;
    }
}

std::vector<TSimBar> TSimMarket::History(std::string_view dataSymbol, int period, int64_t now) const
{
    std::vector<TSimBar> bars;
    // Bar start times are 32-bit, so a clock that is not positive or does not fit in 32 bits gets
    // no bars.
    if (!IsHistoryPeriod(period) || now <= 0 || now > UINT32_MAX) {
        return bars;
    }
    const TProductItem* product = nullptr;
    for (int i = 0; i < products_.Count(); ++i) {
        const TProductItem* candidate = products_.Items(i);
        if (EqualsNoCase(candidate->DSymbol, dataSymbol) || EqualsNoCase(candidate->Symbol, dataSymbol)) {
            product = candidate;
            break;
        }
    }
    // A product without a positive bid gets no bars, because every bar is scaled from the live
    // bid.
    if (!product || !(product->Bid > 0)) {
        return bars;
    }
    // The walk runs backwards from the live bid, so the newest bar continues where the stream is.
    // Each bar's move is drawn from the seed, the symbol and the bar's start, and scales with the
    // square root of the period.
    const double sigma = 0.0004 * std::sqrt(static_cast<double>(period));
    // Opens are clamped between 0.2 and 5 times the live bid, so a long run of draws in one
    // direction cannot reach zero or grow without limit.
    const double floor = product->Bid * 0.2;
    const double ceiling = product->Bid * 5.0;
    // Shifting the period by 40 bits keeps different periods of one symbol on different keys, so
    // their walks differ.
    const uint64_t key = Mix(seed_ ^ HashText(product->Symbol) ^ (static_cast<uint64_t>(period) << 40));
    double close = product->Bid;
    uint32_t start = BarStartTime(period, static_cast<uint32_t>(now));
    const int64_t oldest = now - kHistoryWindowSeconds;
    while (static_cast<int>(bars.size()) < kMaxHistoryBars && start >= oldest && start > 0) {
        // The draw depends only on the key and the bar start, so a repeated request for the same
        // seed, symbol and period gives the same relative moves, scaled to whatever the live bid
        // is.
        uint64_t draw = Mix(key ^ start);
        double open = close * std::exp(Unit(draw) * sigma * 1.7);
        open = RoundTo(std::clamp(open, floor, ceiling), product->Digit);
        double wickUp = std::fabs(Unit(Mix(draw + 1))) * sigma * 0.6;
        double wickDown = std::fabs(Unit(Mix(draw + 2))) * sigma * 0.6;
        TSimBar bar;
        bar.start = start;
        bar.open = open;
        bar.close = close;
        bar.high = RoundTo(std::max(open, close) * (1 + wickUp), product->Digit);
        bar.low = RoundTo(std::min(open, close) * (1 - wickDown), product->Digit);
        if (bar.low <= 0) {
            bar.low = std::min(open, close);
        }
        bars.push_back(bar);
        // The walk runs backwards: this bar's open becomes the close of the bar before it.
        close = open;
        // start is above 0 here, so start - 1 cannot wrap; if BarStartTime does not return an
        // earlier time, the loop stops instead of repeating the same bar.
        uint32_t previous = BarStartTime(period, start - 1);
        if (previous >= start) {
            break;
        }
        start = previous;
    }
    // Bars were collected newest first; reversing them gives the oldest-first order the header
    // promises.
    std::reverse(bars.begin(), bars.end());
    return bars;
}

} // namespace kmx
