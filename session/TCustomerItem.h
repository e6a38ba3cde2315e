#pragma once

#include "TQxCollectionItem.h"

#include <cstdint>
#include <string>

namespace kmx {

class TCustBills;

// The customer's account with its balances and margin figures.
class TCustomerItem : public TQxCollectionItem
{
    KMX_RECORD(TCustomerItem)

public:
    int32_t iCustId = 0;
    std::string CustId;
    std::string password;
    int32_t itype = 0;
    std::string CompId;
    std::string Sale;
    std::string FirstName;
    std::string LastName;
    std::string IDCard;
    std::string BankName;
    std::string BankCode;
    std::string Tel;
    std::string Fax;
    std::string Email;
    std::string Mobile;
    std::string Area;
    std::string Address;
    int32_t State = 0;
    int32_t bCanFund = 0;
    int32_t bCanTrade = 0;
    int32_t bOnline = 0;
    double CommScale = 0;
    double MnmtScale = 0;
    double dtOpen = 0;   // TDateTime
    double dtLogin = 0;  // TDateTime
    double dtLogout = 0; // TDateTime
    std::string IPLogin;
    std::string Currency;
    int32_t UnitSize = 0;
    int32_t Leverage = 0;
    int32_t DefaultQty = 0;
    double Balance = 0;
    double Equity = 0;
    int32_t Qty = 0;
    int32_t Amount = 0;
    double usedMrg = 0;
    double usedMrgScale = 0;
    double usblMrg = 0;
    double usblMrgScale = 0;
    double MC = 0;
    double MinMC = 0;
    double Comm = 0;
    double Mnmt = 0;
    double Prms = 0;
    double MTMpl = 0;
    double Netpl = 0;
    int32_t OpenTrades = 0;
    int32_t reserved_1 = 0;
    int32_t reserved_2 = 0;
    std::string reserved_3;
    std::string reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    std::string Checksum;

    // Not on the wire: the session's open positions and pending orders, and whether pending
    // orders use margin (set at login).
    TCustBills* CustBills = nullptr;
    TCustBills* CustPendBills = nullptr;
    bool PendBillUseMrg = false;

    // Equity against used margin in percent, both to 2 decimals; 0 when no margin is used.
    double GetRiskRatio() const;
    // Customer lots per standard lot of 100000: UnitSize / 100000.
    double GetLotFactor() const;
};

} // namespace kmx
