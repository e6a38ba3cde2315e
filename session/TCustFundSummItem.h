/*
 * Declares the period statement record that is filled through the property table in its .cpp.
 */
#pragma once

#include "TCollectionItemEx.h"

#include <cstdint>
#include <string>

namespace kmx {

// The account statement of a period.
class TCustFundSummItem : public TCollectionDBItem
{
    // Connects the class to StaticProperties, which must list each field that is to be read or
    // written by name.
    KMX_RECORD(TCustFundSummItem)

public:
    int32_t iCustId = 0;
    std::string CustId;
    std::string compid;
    std::string CompName;
    std::string custname;
    std::string Sale;
    double dtStart = 0; // TDateTime
    double dtEnd = 0;   // TDateTime
    double Balance_Start = 0;
    double Amount_DP = 0;
    double Amount_WH = 0;
    double Amount_PL = 0;
    double Amount_CF = 0;
    double Amount_PF = 0;
    double Amount_FC = 0;
    double Amount_AD = 0;
    double Amount_DV = 0;
    double Balance_End = 0;
    double Balance = 0;
    double Equity = 0;
    double usedMrg = 0;
    double MTMpl = 0;
    int32_t HBillQty = 0;
    int32_t HBillAmount = 0;
    double HBillNum = 0;
};

} // namespace kmx
