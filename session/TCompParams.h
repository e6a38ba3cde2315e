#pragma once

#include "TCompParamItem.h"
#include "TQxCollection.h"

#include <string_view>

namespace kmx {

// The trading parameters of the customer's company, one item per symbol.
class TCompParams : public TQxCollectionOf<TCompParamItem>
{
public:
    TCompParams();

    // Under the lock: the first item of that company and symbol (both case-insensitive).
    bool FindCompParam(std::string_view compId, std::string_view symbol, TCompParamItem*& item);
    // Whether the company may trade the symbol: the first matching item decides (CanTrade = 1);
    // a symbol without an item is tradable.
    bool CanTradeSymbol(std::string_view compId, std::string_view symbol);
};

} // namespace kmx
