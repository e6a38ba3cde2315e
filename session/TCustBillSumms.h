#pragma once

#include "TCustBillSummItem.h"
#include "TQxCollection.h"

#include <cstdint>
#include <string_view>

namespace kmx {

class TCustBills;
class TProducts;

// One summary per symbol and direction over the open positions, computed locally. It is the last
// of the session's quote observers, so the positions it sums already carry the quote.
// Lock order: the summaries' own lock, then that of the open positions.
class TCustBillSumms : public TQxCollectionOf<TCustBillSummItem>
{
public:
    explicit TCustBillSumms(TProducts* products = nullptr, TCustBills* custBills = nullptr);

    // Not owned.
    TProducts* Products;
    TCustBills* CustBills;
    // Whether the last quote recomputed a summary.
    bool TickChanged = false;

    // The summary of that symbol (case-insensitive) and direction.
    bool FindSumm(std::string_view symbol, int32_t itype, TCustBillSummItem*& item);
    // Builds the summaries anew from the open positions.
    void Rebuild();
    // Sums the open positions of that symbol and direction into their summary, if there is one.
    void RecalcSumm(std::string_view symbol, int32_t itype);
    // Recomputes every summary of the quote's symbol.
    void OnTick(const TQuoteRecord& quote) override;

private:
    void recalc(TCustBillSummItem& summary);
};

} // namespace kmx
