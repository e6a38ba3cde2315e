#pragma once

#include "TQxCollectionItem.h"

#include <cstdint>
#include <string>

namespace kmx {

// The summary of the open positions of one symbol in one direction; computed locally, never exchanged.
class TCustBillSummItem : public TQxCollectionItem
{
    KMX_RECORD(TCustBillSummItem)

public:
    std::string Symbol;
    int32_t itype = 0;
    std::string CustId;
    int32_t SumQty = 0;
    int32_t SumAmount = 0;
    double SumOpenPrice = 0;
    double SumMTMpl = 0;
    double ClosePrice = 0;
};

} // namespace kmx
