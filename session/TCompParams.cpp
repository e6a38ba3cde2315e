/*
 * Looks up symbol parameters by company and symbol, and from them decides whether a symbol may be
 * traded.
 */
#include "TCompParams.h"

#include "TextCompare.h"

namespace kmx {

TCompParams::TCompParams() : TQxCollectionOf<TCompParamItem>("TCompParams") {}

bool TCompParams::FindCompParam(std::string_view compId, std::string_view symbol, TCompParamItem*& item)
{
    TQxLock lock(*this);
    for (int i = 0; i < Count(); ++i) {
        TCompParamItem* param = Items(i);
        if (SameTextNoCase(param->CompId, compId) && SameTextNoCase(param->Symbol, symbol)) {
            item = param;
            return true;
        }
    }
    item = nullptr;
    return false;
}

bool TCompParams::CanTradeSymbol(std::string_view compId, std::string_view symbol)
{
    TCompParamItem* param = nullptr;
    // A missing item allows trading. A found item allows it only when CanTrade is exactly 1, so
    // values such as 0 or 2 refuse.
    return !FindCompParam(compId, symbol, param) || param->CanTrade == 1;
}

} // namespace kmx
