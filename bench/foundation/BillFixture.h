/*
 * Declares the position record the serializer benchmarks use: 12 strings, 13 32-bit integers and
 * 15 doubles, 40 properties in all; its property table and Sample are defined in RecordBench.cpp.
 */
#pragma once

#include "TQxCollectionItem.h"

// A record of the open-position layout (40 properties), as the trade server sends it.
struct BenchBill : kmx::TQxCollectionItem
{
    KMX_RECORD(BenchBill)
public:
    std::string AlertAlias, AlertEmail, BillId, Checksum, CompId, CustId, CustName, RefBillId, reserved_3, reserved_4,
        stype, Symbol;
    int32_t Amount = 0, CloseAmount = 0, CloseQty = 0, FId = 0, itype = 0, Leverage = 0, pips = 0, Qty = 0,
            reserved_1 = 0, reserved_2 = 0, State = 0, StopMPips = 0, UnitSize = 0;
    double ClosePrice = 0, Comm = 0, dtOpen = 0, dUnit = 0, Limit = 0, MTMpl = 0, OpenPrice = 0, Price = 0, Prms = 0,
           ReOpenDt = 0, reserved_5 = 0, reserved_6 = 0, Stop = 0, usedMrg = 0, validDt = 0;

    static BenchBill Sample();
};
