#pragma once

#include "TQxCollectionItem.h"

#include <cstdint>
#include <string>

namespace kmx {

// One open position or pending order of the customer.
class TCustBillItem : public TQxCollectionItem
{
    KMX_RECORD(TCustBillItem)

public:
    int32_t FId = 0;
    std::string BillId;
    std::string CustId;
    std::string Symbol;
    int32_t itype = 0;
    std::string stype;
    int32_t Qty = 0;
    int32_t CloseQty = 0;
    double dUnit = 0;
    int32_t UnitSize = 0;
    int32_t Amount = 0;
    int32_t CloseAmount = 0;
    double OpenPrice = 0;
    double Stop = 0;
    double Limit = 0;
    double ClosePrice = 0;
    int32_t pips = 0;
    double Comm = 0;
    double Prms = 0;
    double MTMpl = 0;
    int32_t Leverage = 0;
    double usedMrg = 0;
    double Price = 0;
    double dtOpen = 0; // TDateTime
    int32_t StopMPips = 0;
    std::string AlertAlias;
    std::string AlertEmail;
    double ReOpenDt = 0; // TDateTime
    double validDt = 0;  // TDateTime
    std::string RefBillId;
    int32_t State = 0;
    int32_t reserved_1 = 0;
    int32_t reserved_2 = 0;
    std::string reserved_3;
    std::string reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    std::string Checksum;
    std::string CustName;
    std::string CompId;

    // Not on the wire: the USD value of a one-point move of the remaining amount.
    double PointValue = 0;

    bool IsBuy() const { return itype == 1; }
};

} // namespace kmx
