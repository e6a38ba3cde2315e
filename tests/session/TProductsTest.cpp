/*
 * Tests of the product collection and its helpers. A quote passed to OnTick lands on the product
 * with that symbol, rounded to the product's digits, and then its profit factor Rate and margin
 * factor MRate are recomputed according to its itype. Cross products read their reference products
 * from the same collection to do this. Symbol lookups have fallbacks, TProductItem computes the
 * side-dependent price bounds, and TCompParams decides whether a company may trade a symbol. Each
 * test builds its own collection with the helpers below, so no state is shared between tests.
 */
#include "TProducts.h"
#include "LogCapture.h"
#include "TCompParams.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace kmx;

namespace {

// Adds one product to the collection. dUnit follows from the digit count: 2 gives 0.01 and any
// other value gives 0.0001. Bid and ask default to 0, so a product added without prices has no
// quote until a tick reaches it.
TProductItem* addProduct(TProducts& products, const char* symbol, int itype, int digit, double bid = 0, double ask = 0)
{
    TProductItem* p = products.Add();
    p->Symbol = symbol;
    p->itype = itype;
    p->Digit = digit;
    p->dUnit = digit == 2 ? 0.01 : 0.0001;
    p->Bid = bid;
    p->Ask = ask;
    return p;
}

// Builds a bare quote carrying only a symbol, bid and ask, which is all OnTick needs here.
TQuoteRecord quote(const char* symbol, double bid, double ask)
{
    TQuoteRecord q;
    q.SetSymbol(symbol);
    q.bid = bid;
    q.ask = ask;
    return q;
}

} // namespace

// Worked examples from the table below. USDJPY gets Rate 1/80 = 0.0125 and MRate 1. EURUSD and
// XAUUSD keep Rate 1 and get the mid price as MRate, for example (1.2345 + 1.2347) / 2 = 1.2346. A
// product of itype 0 keeps the Rate 7 and MRate 8 it was given.
TEST(TProducts, ConversionFactorsFollowTheQuotingKind)
{
    struct Case
    {
        const char* name;
        const char* symbol;
        double bid, ask;
        double rate, mrate;
        const char* logged; // expected log text, or null for none
    };
    // Each row quotes one symbol. The rest of the collection keeps the prices given at
    // construction, and cross products read those prices as their references.
    const Case cases[] = {
        {"USD second", "EURUSD", 1.2345, 1.2347, 1, 1.2346, nullptr},
        {"USD first", "USDJPY", 79.98, 80, 0.0125, 1, nullptr},
        {"priced in USD", "XAUUSD", 1200.10, 1200.60, 1, 1200.35, nullptr},
        // EURJPY: profit in JPY via USDJPY (1/80), margin via the EURUSD mid, to its 2 decimals.
        {"cross", "EURJPY", 98.75, 98.79, 0.0125, 1.23, nullptr},
        // GBPXAU refers to a product priced in USD, which cannot convert profit: logged, rate 0.
        {"cross with a bad reference", "GBPXAU", 1.5, 1.6, 0, 1.23, "Error, GetSymbolUSDPrice symbol:XAUUSD itype:4"},
        {"unknown kind", "OTHER", 2.0, 2.1, 7, 8, nullptr},
    };
    // A fresh LogCapture and a fresh collection for each row keep one row's log text and its rates
    // out of the next row.
    for (const Case& c : cases) {
        test::LogCapture log;
        TProducts products;
        addProduct(products, "EURUSD", 1, 4, 1.2345, 1.2347);
        addProduct(products, "USDJPY", 2, 2, 79.98, 80);
        addProduct(products, "XAUUSD", 4, 2, 1200.10, 1200.60);
        TProductItem* cross = addProduct(products, "EURJPY", 3, 2);
        cross->RefSymbol = "USDJPY";
        cross->CurrRefSymbol = "EURUSD";
        TProductItem* bad = addProduct(products, "GBPXAU", 3, 2);
        bad->RefSymbol = "XAUUSD";
        bad->CurrRefSymbol = "EURUSD";
        TProductItem* other = addProduct(products, "OTHER", 0, 4);
        other->Rate = 7;
        other->MRate = 8;

        products.OnTick(quote(c.symbol, c.bid, c.ask));
        TProductItem* p = products.ProductBySymbol(c.symbol);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_EQ(p->Bid, c.bid) << c.name;
        EXPECT_EQ(p->Ask, c.ask) << c.name;
        EXPECT_DOUBLE_EQ(p->Rate, c.rate) << c.name;
        EXPECT_DOUBLE_EQ(p->MRate, c.mrate) << c.name;
        // A null expected text means the log must stay completely empty, so any unexpected error
        // message fails the row.
        if (c.logged) {
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << c.name << ": " << log.Text();
        } else {
            EXPECT_EQ(log.Text(), "") << c.name;
        }
    }
}

// Three things are checked here. Symbol matching ignores case, since "EurUsd" reaches the product
// "EURUSD". Only the first matching product is updated, so the lowercase duplicate keeps Bid 0.
// The prices are rounded to 4 digits, so 1.234549 becomes 1.2345.
TEST(TProducts, QuoteUpdatesOnlyTheFirstProductOfItsSymbolRoundedToItsDigits)
{
    TProducts products;
    TProductItem* first = addProduct(products, "EURUSD", 1, 4);
    TProductItem* second = addProduct(products, "eurusd", 1, 4);
    addProduct(products, "USDJPY", 2, 2, 79, 80);

    products.OnTick(quote("EurUsd", 1.234549, 1.23475));
    EXPECT_EQ(first->Bid, 1.2345);
    EXPECT_EQ(first->Ask, 1.2348) << "a half at the 4th decimal goes to the even neighbour";
    EXPECT_EQ(second->Bid, 0);

    // GBPUSD is not in the collection. USDJPY is checked to show the tick changed no other
    // product.
    products.OnTick(quote("GBPUSD", 1.5, 1.6));
    EXPECT_EQ(products.ProductBySymbol("USDJPY")->Bid, 79) << "an unknown symbol changes nothing";
}

// CHFJPY takes its margin reference from USDJPY, which has itype 2. The margin lookup rejects that
// reference: MRate stays 0 and the error is logged. Both price lookups return 0 for a symbol that
// is not in the collection.
TEST(TProducts, CrossMarginReferenceMustBeQuotedAgainstUSD)
{
    test::LogCapture log;
    TProducts products;
    addProduct(products, "USDJPY", 2, 2, 79.98, 80);
    TProductItem* cross = addProduct(products, "CHFJPY", 3, 2);
    cross->RefSymbol = "USDJPY";
    cross->CurrRefSymbol = "USDJPY";
    products.OnTick(quote("CHFJPY", 85.1, 85.2));
    EXPECT_EQ(cross->MRate, 0);
    EXPECT_NE(log.Text().find("Error, GetCrossSymbolMUSDPrice symbol:USDJPY itype:2"), std::string::npos);
    EXPECT_EQ(products.GetCrossSymbolMUSDPrice("NONE"), 0);
    EXPECT_EQ(products.GetSymbolUSDPrice("NONE"), 0);
}

// GetSymbolName falls back to the symbol itself when no product matches. GetTradeNum divides the
// amount by the product's DAmount, so 250000 / 100000 = 2.5. An unknown symbol gives 0, and a
// DAmount of 0 also gives 0 instead of dividing by zero.
TEST(TProducts, LookUpsByUnknownSymbolFallBack)
{
    TProducts products;
    TProductItem* p = addProduct(products, "EURUSD", 1, 4);
    p->sName = "\xC5\xB7\xD4\xAA"; // GBK name
    p->DAmount = 100000;
    addProduct(products, "ZEROLOT", 1, 4)->DAmount = 0;

    EXPECT_EQ(products.GetSymbolName("eurusd"), "\xC5\xB7\xD4\xAA");
    EXPECT_EQ(products.GetSymbolName("GBPUSD"), "GBPUSD");
    EXPECT_EQ(products.GetTradeNum("EURUSD", 250000), 2.5);
    EXPECT_EQ(products.GetTradeNum("GBPUSD", 250000), 0);
    EXPECT_EQ(products.GetTradeNum("ZEROLOT", 250000), 0);
}

// Stop-loss and take-profit bounds use StopPips and LimitPips times dUnit. For example, a sell
// stop-loss is Ask + 10 × 0.0001 = 1.2013. Pending bounds use HangPips for both kinds. For
// example, a buy stop is Ask + 30 × 0.0001 = 1.2033 and a sell stop is Bid − 0.0030 = 1.1970.
TEST(TProductItem, StopLimitAndPendingBoundsMeasureFromTheRightSide)
{
    TProductItem p;
    p.Bid = 1.2000;
    p.Ask = 1.2003;
    p.dUnit = 0.0001;
    p.StopPips = 10;
    p.LimitPips = 20;
    p.HangPips = 30;
    struct Case
    {
        bool pending, isSell, isStop;
        double bound;
        bool mustBeAbove;
    };
    const Case cases[] = {
        {false, true, true, 1.2013, true},   // sell stop-loss above the Ask
        {false, true, false, 1.1983, false}, // sell take-profit below the Ask
        {false, false, true, 1.1990, false}, // buy stop-loss below the Bid
        {false, false, false, 1.2020, true}, // buy take-profit above the Bid
        {true, true, true, 1.1970, false},   // sell stop below the Bid
        {true, true, false, 1.2030, true},   // sell limit above the Bid
        {true, false, true, 1.2033, true},   // buy stop above the Ask
        {true, false, false, 1.1973, false}, // buy limit below the Ask
    };
    for (const Case& c : cases) {
        // `above` starts at the opposite of the expected value, so the check proves that each
        // bound function actually writes it.
        bool above = !c.mustBeAbove;
        const double bound =
            c.pending ? p.GetPendingBound(c.isSell, c.isStop, above) : p.GetStopLimitBound(c.isSell, c.isStop, above);
        EXPECT_NEAR(bound, c.bound, 1e-12) << c.pending << c.isSell << c.isStop;
        EXPECT_EQ(above, c.mustBeAbove) << c.pending << c.isSell << c.isStop;
    }
    // GetQuote(true) returns the Bid and GetQuote(false) returns the Ask.
    EXPECT_EQ(p.GetQuote(true), 1.2000);
    EXPECT_EQ(p.GetQuote(false), 1.2003);
}

// The first item for a company and symbol decides alone: C1/EURUSD has CanTrade 0 first, so the
// later item with 1 is ignored. The symbol comparison ignores case. A failed FindCompParam returns
// false and leaves the output pointer null.
TEST(TCompParams, FirstItemOfCompanyAndSymbolDecidesAndNoneAllows)
{
    TCompParams params;
    const std::tuple<const char*, const char*, int> items[] = {
        {"C1", "EURUSD", 0}, {"C1", "EURUSD", 1}, {"C1", "USDJPY", 1}, {"C2", "EURUSD", 1}};
    for (const auto& [comp, symbol, canTrade] : items) {
        TCompParamItem* p = params.Add();
        p->CompId = comp;
        p->Symbol = symbol;
        p->CanTrade = canTrade;
    }
    EXPECT_FALSE(params.CanTradeSymbol("C1", "eurusd"));
    EXPECT_TRUE(params.CanTradeSymbol("C1", "USDJPY"));
    EXPECT_TRUE(params.CanTradeSymbol("C2", "EURUSD"));
    EXPECT_TRUE(params.CanTradeSymbol("C1", "XAUUSD")) << "a symbol without parameters is tradable";
    TCompParamItem* found = nullptr;
    EXPECT_FALSE(params.FindCompParam("C3", "EURUSD", found));
    EXPECT_EQ(found, nullptr);
}
