/*
 * Declares the trading parameter record for one company and symbol as public fields that default
 * to zero or empty. The property table in TCompParamItem.cpp lists every field, reserved_1 to
 * reserved_6 included.
 */
#pragma once

#include "TQxCollectionItem.h"

#include <cstdint>
#include <string>

namespace kmx {

// The trading parameters of one symbol for one company.
class TCompParamItem : public TQxCollectionItem
{
    KMX_RECORD(TCompParamItem)

public:
    std::string CompId;
    std::string Symbol;
    int32_t CanTrade = 0;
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
};

} // namespace kmx
