#pragma once

#include "TCollectionItemEx.h"

#include <cstdint>
#include <string>

namespace kmx {

// The request record of fund queries.
class TCustFund_Query : public TCollectionDBItem
{
    KMX_RECORD(TCustFund_Query)

public:
    std::string CustId;
    std::string CompId;
    int32_t CustiType = 0;
    std::string stype;
    int32_t SubCust = 0;
    double dtStart = 0; // TDateTime
    double dtEnd = 0;   // TDateTime
    int32_t ProState = 0;
};

} // namespace kmx
