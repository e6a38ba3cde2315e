#pragma once

#include "TProductItem.h"
#include "TQxCollection.h"

#include <string>
#include <string_view>

namespace kmx {

class TCompParams;

// The tradable products with their live prices. As the first observer of the quote stream it keeps
// every product's Bid, Ask and the two USD conversion factors current, which the open positions,
// pending orders and summaries then read for the same quote.
class TProducts : public TQxCollectionOf<TProductItem>
{
public:
    TProducts();

    // The company's trading parameters per symbol (not owned).
    TCompParams* CompParams = nullptr;

    // Under the lock: the first product whose Symbol equals `symbol`, case-insensitively.
    bool FindProduct(std::string_view symbol, TProductItem*& item);
    TProductItem* ProductBySymbol(std::string_view symbol);
    // The product's display name, or the symbol itself when there is no such product.
    std::string GetSymbolName(std::string_view symbol);
    // Lots in an amount of the symbol: amount / DAmount; 0 for an unknown symbol or a DAmount of 0.
    double GetTradeNum(std::string_view symbol, double amount);

    // The USD price of one unit of the symbol's base currency: Bid of a USD-second pair (itype 1),
    // 1 / Ask of a USD-first pair (itype 2; 1 when Ask is 0); the last match wins. Another quoting
    // kind is logged and ends the scan with the value found so far. 0 when nothing matches.
    double GetSymbolUSDPrice(std::string_view symbol);
    // The USD mid price of a USD-second pair, to 4 decimals; 0 (and a log line) for another kind,
    // 0 when nothing matches.
    double GetCrossSymbolMUSDPrice(std::string_view symbol);

    // Recomputes Rate (profit currency to USD) and MRate (traded unit to USD, for margin) from the
    // product's current Bid and Ask according to its quoting kind.
    void RecalcRates(TProductItem& product);

    // Sets Bid and Ask of the first product of the quote's symbol, rounded to its Digit, and
    // recomputes its conversion factors.
    void OnTick(const TQuoteRecord& quote) override;
};

} // namespace kmx
