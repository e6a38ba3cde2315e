// The rules every order ticket shares: the products offered, the quantity list with its
// preselection, the distance hints and the stepping of a price field.

#include "TTicketRules.h"
#include "TProducts.h"

#include <gtest/gtest.h>

using namespace kmx;

// Only State 1 products are offered. XAUUSD with State 0 is skipped, and the remaining two keep
// their insertion order and carry over both Symbol and sName.
TEST(TTicketRules, OffersOnlyTradableProductsInCollectionOrder)
{
    TProducts products;
    for (const auto& [symbol, state] : {std::pair{"EURUSD", 1}, std::pair{"XAUUSD", 0}, std::pair{"GBPUSD", 1}}) {
        auto* product = static_cast<TProductItem*>(products.Add());
        product->Symbol = symbol;
        product->sName = std::string(symbol) + " name";
        product->State = state;
    }
    const auto choices = TTicketRules::TradableProducts(products);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].Symbol, "EURUSD");
    EXPECT_EQ(choices[1].Symbol, "GBPUSD");
    EXPECT_EQ(choices[1].sName, "GBPUSD name");
}

// Worked example for the last row: the maximum is 5 lots at factor 0.1, so the built-in list ends
// at "0.5". The wanted 3 lots becomes 0.3, which is index 2.
TEST(TTicketRules, QuantityListAndPreselection)
{
    struct Case
    {
        const char* qtyList;
        double maximum;
        double lotFactor;
        double wanted;
        std::vector<std::string> texts;
        int selected;
    };
    const std::vector<std::string> builtInTenth = {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8",
                                                   "0.9", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "4.0",
                                                   "5.0", "6.0", "7.0", "8.0", "9.0", "10"};
    // In the first row, the list entries 5 and 10 exceed the maximum of 3 and are dropped. Texts
    // show one decimal ("3.0") except "10". In the second row, the empty entry between the
    // semicolons is skipped, and a maximum of 0 keeps every entry.
    const Case cases[] = {
        // The maximum goes to the front of the company's list and is preselected.
        {"1;2;5;10", 3, 1, 3, {"3.0", "1.0", "2.0"}, 0},
        {"1;;2;5", 0, 1, 5, {"1.0", "2.0", "5.0"}, 2},
        // The built-in list stops at the maximum without taking it; nothing shows as 12.
        {"", 12, 1, 12, {"1.0", "2.0", "3.0", "4.0", "5.0", "6.0", "7.0", "8.0", "9.0", "10"}, 0},
        {"", 0, 0.1, 10, builtInTenth, 9},
        {"", 5, 0.1, 3, {"0.1", "0.2", "0.3", "0.4", "0.5"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "list '" << c.qtyList << "' maximum " << c.maximum << " factor "
                                        << c.lotFactor);
        const auto choices = TTicketRules::Quantities(c.qtyList, c.maximum, c.lotFactor, c.wanted);
        EXPECT_EQ(choices.Texts, c.texts);
        // Lots runs parallel to Texts, one numeric value per displayed entry.
        EXPECT_EQ(choices.Lots.size(), choices.Texts.size());
        EXPECT_EQ(choices.Selected, c.selected);
    }
}

// DistanceHint appends pips × dUnit at the product's digits, so 15 × 0.0001 gives "0.0015". A
// distance of 0 leaves the prefix alone. OrderPriceBound places the bound 15 points from 1.2:
// above it when the first flag is set, below it otherwise, and sets `above` to match.
TEST(TTicketRules, HintsBoundsAndSteps)
{
    TProductItem product;
    product.Digit = 4;
    product.dUnit = 0.0001;
    product.StopPips = 15;
    product.LimitPips = 0;
    EXPECT_EQ(TTicketRules::DistanceHint("from ", product, product.StopPips), "from 0.0015");
    EXPECT_EQ(TTicketRules::DistanceHint("from ", product, product.LimitPips), "from ");

    bool above = false;
    EXPECT_NEAR(TTicketRules::OrderPriceBound(product, true, true, 1.2, above), 1.2015, 1e-12);
    EXPECT_TRUE(above);
    EXPECT_NEAR(TTicketRules::OrderPriceBound(product, false, true, 1.2, above), 1.1985, 1e-12);
    EXPECT_FALSE(above);

    // value, increment, minimum, maximum, up -> result
    struct Case
    {
        double value, increment, minimum, maximum;
        bool up;
        double expected;
    };
    // A plain step adds or subtracts the increment. Stepping up from 0 lands on the minimum
    // 1.1015. Stepping down from 0.01 with maximum 1.0985 yields 1.0985. With both limits at 0,
    // the value stays 0.
    const Case cases[] = {
        {1.2000, 0.01, 0, 1000000, true, 1.2100},
        {1.2000, 0.01, 0, 1000000, false, 1.1900},
        {0, 0.01, 1.1015, 1000000, true, 1.1015},
        {0.01, 0.01, 0, 1.0985, false, 1.0985},
        {0, 0.01, 0, 0, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(TTicketRules::Step(c.value, c.increment, c.minimum, c.maximum, c.up), c.expected, 1e-12);
    }
}
