#pragma once

#include "TQxCollectionItem.h"

#include <cstdint>
#include <string>

namespace kmx {

// The request record of bill and history queries.
class TCustBill_Query : public TQxCollectionItem
{
    KMX_RECORD(TCustBill_Query)

public:
    std::string CustId;
    std::string CompId;
    int32_t CustiType = 0;
    int32_t BillState = 0;
    std::string Symbol;
    int32_t subCust = 0;
    double dtStart = 0; // TDateTime
    double dtEnd = 0;   // TDateTime
};

} // namespace kmx
