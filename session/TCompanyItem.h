/*
 * Declares the company record as plain public fields that default to zero or empty: strings, int32
 * values, double figures, and three TDateTime values kept as doubles. The property table in
 * TCompanyItem.cpp lists every field in declaration order and registers the three times through
 * the date-time macro.
 */
#pragma once

#include "TQxCollectionItem.h"

#include <cstdint>
#include <string>

namespace kmx {

// The dealer company or one of its branches.
class TCompanyItem : public TQxCollectionItem
{
    KMX_RECORD(TCompanyItem)

public:
    std::string CompId;
    std::string PCompID;
    std::string Password;
    int32_t Grade = 0;
    std::string CName;
    std::string ShortName;
    std::string HomePage;
    std::string Email;
    std::string Address;
    std::string PostCode;
    std::string Fax;
    std::string Tel;
    std::string Linker;
    std::string Mobile;
    double Comm = 0;
    double Mnmt = 0;
    std::string PCustIdPrefix;
    std::string POrderIdPrefix;
    std::string CustIdPrefix;
    std::string OrderIdPrefix;
    std::string QtyList;
    int32_t state = 0;
    int32_t Online = 0;
    double dtOpen = 0;   // TDateTime
    double dtLogin = 0;  // TDateTime
    double dtLogout = 0; // TDateTime
    std::string IPLogin;
    int32_t CType = 0;
    std::string AccountId;
    double MrgLimit = 0;
    double MrgLimitRate = 0;
    double MRGRATE = 0;
    double COMMRATE = 0;
    double MTMPLRATE = 0;
    double TAXRATE = 0;
    int32_t reserved_1 = 0;
    int32_t reserved_2 = 0;
    std::string reserved_3;
    std::string reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    std::string CheckSum;
};

} // namespace kmx
