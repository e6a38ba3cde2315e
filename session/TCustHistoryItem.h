/*
 * Declares the closed trade record that is read through the property table in its .cpp.
 */
#pragma once

#include "TQxCollectionItem.h"

#include <cstdint>
#include <string>

namespace kmx {

// One closed trade.
class TCustHistoryItem : public TQxCollectionItem
{
    // Connects the class to StaticProperties; a field added here can be read or written by name
    // only if it is also listed there.
    KMX_RECORD(TCustHistoryItem)

public:
    int32_t FID = 0;
    std::string OPENBILLID;
    std::string CLOSEBILLID;
    std::string CUSTID;
    std::string SYMBOL;
    int32_t ITYPE = 0;
    int32_t QTY = 0;
    double DUNIT = 0;
    int32_t UNITSIZE = 0;
    int32_t AMOUNT = 0;
    double OPENPRICE = 0;
    double OPENDT = 0; // TDateTime
    double CLOSEPRICE = 0;
    double CLOSEDT = 0; // TDateTime
    double Stop = 0;
    double Limit = 0;
    int32_t PIPS = 0;
    double MTMPL = 0;
    double Comm = 0;
    double Prms = 0;
    double Netpl = 0;
    int32_t LEVERAGE = 0;
    int32_t STATE = 0;
    int32_t reserved_1 = 0;
    int32_t reserved_2 = 0;
    std::string reserved_3;
    std::string reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    int32_t CommSett = 0;
    std::string Checksum;
    std::string CustName;
    std::string CompId;
};

} // namespace kmx
