#pragma once

#include "TCollectionItemEx.h"

#include <cstdint>
#include <string>

namespace kmx {

// One fund movement of the account: balance before, movement and balance after.
class TCustFundItem : public TCollectionDBItem
{
    KMX_RECORD(TCustFundItem)

public:
    int32_t FID = 0;
    std::string CUSTID;
    std::string BILLID;
    std::string SYMBOL;
    int32_t ITYPE = 0;
    int32_t QTY = 0;
    double OPENPRICE = 0;
    double CLOSEPRICE = 0;
    double DTOPEN = 0;  // TDateTime
    double DTCLOSE = 0; // TDateTime
    std::string STYPE;
    std::string FUNDTYPE;
    std::string BILLTYPE;
    std::string DES;
    double BEFAMOUNT = 0;
    double AMOUNT = 0;
    double LASTAMOUNT = 0;
    double DTLOG = 0; // TDateTime
    int32_t AUTODO = 0;
    int32_t ACTIVE = 0;
    std::string CustName;
    std::string CompId;
};

} // namespace kmx
