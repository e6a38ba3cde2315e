#pragma once

#include "TQxCollectionItem.h"

#include <cstdint>
#include <string>

namespace kmx {

// A tradable symbol of the dealer with its live quote and the two conversion factors into USD.
class TProductItem : public TQxCollectionItem
{
    KMX_RECORD(TProductItem)

public:
    std::string Symbol;
    std::string sName;
    int32_t Seq = 0;
    int32_t Digit = 0;
    double dUnit = 0;
    std::string Currency;
    std::string DesCurency;
    std::string CurrRefSymbol;
    std::string RefSymbol;
    int32_t itype = 0;
    int32_t CurrImgIdx = 0;
    int32_t DesImgIdx = 0;
    int32_t DAmount = 0;
    std::string DSymbol;
    int32_t State = 0;
    int32_t bCanOpen = 0;
    int32_t bCanClose = 0;
    int32_t Pips = 0;
    int32_t StopPips = 0;
    int32_t LimitPips = 0;
    int32_t HangPips = 0;
    double Bid = 0;
    double Ask = 0;
    double Rate = 0;
    double MRate = 0;
    int32_t CanTrade = 0;
    int32_t FMrgCal = 0;
    double FMarginInit = 0;
    double FMrgRate = 0;
    int32_t FProfitCal = 0;
    double FPipValue = 0;
    int32_t PRMCAL = 0;
    double PrmSell = 0;
    double PrmBuy = 0;
    int32_t FCOMMCAL = 0;
    double Comm = 0;
    double COMMCLOSE = 0;
    int32_t reserved_1 = 0;
    int32_t reserved_2 = 0;
    std::string reserved_3;
    std::string reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;

    // Lots in an amount: Amount / DAmount, 0 when DAmount is 0.
    double AmountToLots(double amount) const;
    // Bid when useBid, else Ask.
    double GetQuote(bool useBid) const { return useBid ? Bid : Ask; }
    // The nearest price allowed for a position's stop-loss (isStop) or take-profit: a sell measures
    // from Ask, a buy from Bid, StopPips or LimitPips points away on the losing or winning side.
    // mustBeAbove tells whether an entered price must be at or above the bound.
    double GetStopLimitBound(bool isSell, bool isStop, bool& mustBeAbove) const;
    // The nearest price allowed for a pending order, HangPips points from the price it would
    // trigger against (Bid for a sell, Ask for a buy). mustBeAbove as above.
    double GetPendingBound(bool isSell, bool isStop, bool& mustBeAbove) const;
};

} // namespace kmx
