/*
 * Keeps the product list's quotes and USD factors current. Each tick finds its product by a
 * case-insensitive symbol match, stores Bid and Ask rounded to the product's Digit, then
 * recomputes Rate and MRate according to the product's itype. A cross pair reads the current
 * prices of its reference pairs, so those pairs must already have been quoted for its factors to
 * be non-zero. OnTick holds the collection lock across the lookup and the recalculation, and both
 * of those take the lock again.
 */
#include "TProducts.h"

#include "DebugLog.h"
#include "NumberRounding.h"
#include "TextCompare.h"

namespace kmx {

TProducts::TProducts() : TQxCollectionOf<TProductItem>("TProducts") {}

bool TProducts::FindProduct(std::string_view symbol, TProductItem*& item)
{
    item = ProductBySymbol(symbol);
    return item != nullptr;
}

TProductItem* TProducts::ProductBySymbol(std::string_view symbol)
{
    TQxLock lock(*this);
    // This is a linear scan that returns on the first match, so a duplicate symbol later in the
    // list is never found here.
    for (int i = 0; i < Count(); ++i) {
        TProductItem* product = Items(i);
        if (SameTextNoCase(product->Symbol, symbol)) {
            return product;
        }
    }
    return nullptr;
}

std::string TProducts::GetSymbolName(std::string_view symbol)
{
    TProductItem* product = ProductBySymbol(symbol);
    // An unknown symbol falls back to its own text, so a display never gets an empty name.
    return product ? product->sName : std::string(symbol);
}

double TProducts::GetTradeNum(std::string_view symbol, double amount)
{
    TProductItem* product = ProductBySymbol(symbol);
    return product ? product->AmountToLots(amount) : 0.0;
}

double TProducts::GetSymbolUSDPrice(std::string_view symbol)
{
    TQxLock lock(*this);
    double price = 0;
    // Unlike ProductBySymbol, the scan does not stop at a match, so when a symbol appears twice
    // the later product's price is the one returned.
    for (int i = 0; i < Count(); ++i) {
        const TProductItem* product = Items(i);
        if (!SameTextNoCase(product->Symbol, symbol)) {
            continue;
        }
        if (product->itype == 1) {
            price = product->Bid;
        } else if (product->itype == 2) {
            // Example: a USD-first pair with Ask 150.00 gives 1 / 150 ≈ 0.006667.
            price = product->Ask == 0 ? 1.0 : 1.0 / product->Ask;
        } else {
            WriteLogFmt("Error, GetSymbolUSDPrice symbol:%.*s itype:%d", static_cast<int>(symbol.size()), symbol.data(),
                        product->itype);
            // Stops the scan and keeps whatever price an earlier match already set.
            break;
        }
    }
    return price;
}

double TProducts::GetCrossSymbolMUSDPrice(std::string_view symbol)
{
    TQxLock lock(*this);
    double price = 0;
    for (int i = 0; i < Count(); ++i) {
        const TProductItem* product = Items(i);
        if (!SameTextNoCase(product->Symbol, symbol)) {
            continue;
        }
        if (product->itype != 1) {
            WriteLogFmt("Error, GetCrossSymbolMUSDPrice symbol:%.*s itype:%d", static_cast<int>(symbol.size()),
                        symbol.data(), product->itype);
            return 0;
        }
        // Example: Ask 1.2002 and Bid 1.2000 give a mid of 1.2001.
        price = RoundTo((product->Ask + product->Bid) / 2, 4);
    }
    return price;
}

void TProducts::RecalcRates(TProductItem& product)
{
    switch (product.itype) {
    case 1: // USD second: profit is already in USD
    case 4: // priced in USD
        product.Rate = 1;
        // MRate is the mid price, rounded to the product's own Digit.
        product.MRate = RoundTo((product.Ask + product.Bid) / 2, product.Digit);
        break;
    case 2: // USD first: profit is in the second currency
        // An Ask of 0 would make the rate infinite and every figure of the account with it; the
        // last good rate stays until a real price arrives.
        if (product.Ask != 0) {
            product.Rate = RoundTo(1 / product.Ask, 4);
        }
        product.MRate = 1;
        break;
    case 3: // cross: both factors come from the reference pairs
        // If RefSymbol or CurrRefSymbol matches no product, or matches one of the wrong kind, the
        // factor becomes 0.
        product.Rate = RoundTo(GetSymbolUSDPrice(product.RefSymbol), 4);
        product.MRate = RoundTo(GetCrossSymbolMUSDPrice(product.CurrRefSymbol), product.Digit);
        break;
    // Any other itype leaves Rate and MRate at their previous values.
    default:
        break;
    }
}

void TProducts::OnTick(const TQuoteRecord& quote)
{
    // The lock is held from the lookup to the end of the recalculation, so Bid, Ask and both
    // factors change within a single hold.
    TQxLock lock(*this);
    TProductItem* product = ProductBySymbol(quote.Symbol());
    if (!product) {
        return;
    }
    // Rounding both sides to Digit keeps stored prices at the product's decimals before the
    // factors are derived from them.
    product->Bid = RoundTo(quote.bid, product->Digit);
    product->Ask = RoundTo(quote.ask, product->Digit);
    RecalcRates(*product);
}

} // namespace kmx
