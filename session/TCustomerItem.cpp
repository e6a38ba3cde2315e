/*
 * Lists the account record's fields for property access and derives two figures from them.
 * GetRiskRatio gives equity against used margin in percent, and GetLotFactor scales UnitSize to a
 * standard lot.
 */
#include "TCustomerItem.h"

#include "NumberRounding.h"

namespace kmx {

const TPropertyTable& TCustomerItem::StaticProperties()
{
    // Only the fields that travel with the record are listed, so the CustBills and CustPendBills
    // pointers and PendBillUseMrg cannot be set through this table.
    static const TPropertyTable table{
        KMX_PROP(TCustomerItem, iCustId),      KMX_PROP(TCustomerItem, CustId),
        KMX_PROP(TCustomerItem, password),     KMX_PROP(TCustomerItem, itype),
        KMX_PROP(TCustomerItem, CompId),       KMX_PROP(TCustomerItem, Sale),
        KMX_PROP(TCustomerItem, FirstName),    KMX_PROP(TCustomerItem, LastName),
        KMX_PROP(TCustomerItem, IDCard),       KMX_PROP(TCustomerItem, BankName),
        KMX_PROP(TCustomerItem, BankCode),     KMX_PROP(TCustomerItem, Tel),
        KMX_PROP(TCustomerItem, Fax),          KMX_PROP(TCustomerItem, Email),
        KMX_PROP(TCustomerItem, Mobile),       KMX_PROP(TCustomerItem, Area),
        KMX_PROP(TCustomerItem, Address),      KMX_PROP(TCustomerItem, State),
        KMX_PROP(TCustomerItem, bCanFund),     KMX_PROP(TCustomerItem, bCanTrade),
        KMX_PROP(TCustomerItem, bOnline),      KMX_PROP(TCustomerItem, CommScale),
        KMX_PROP(TCustomerItem, MnmtScale),    KMX_PROP_DT(TCustomerItem, dtOpen),
        KMX_PROP_DT(TCustomerItem, dtLogin),   KMX_PROP_DT(TCustomerItem, dtLogout),
        KMX_PROP(TCustomerItem, IPLogin),      KMX_PROP(TCustomerItem, Currency),
        KMX_PROP(TCustomerItem, UnitSize),     KMX_PROP(TCustomerItem, Leverage),
        KMX_PROP(TCustomerItem, DefaultQty),   KMX_PROP(TCustomerItem, Balance),
        KMX_PROP(TCustomerItem, Equity),       KMX_PROP(TCustomerItem, Qty),
        KMX_PROP(TCustomerItem, Amount),       KMX_PROP(TCustomerItem, usedMrg),
        KMX_PROP(TCustomerItem, usedMrgScale), KMX_PROP(TCustomerItem, usblMrg),
        KMX_PROP(TCustomerItem, usblMrgScale), KMX_PROP(TCustomerItem, MC),
        KMX_PROP(TCustomerItem, MinMC),        KMX_PROP(TCustomerItem, Comm),
        KMX_PROP(TCustomerItem, Mnmt),         KMX_PROP(TCustomerItem, Prms),
        KMX_PROP(TCustomerItem, MTMpl),        KMX_PROP(TCustomerItem, Netpl),
        KMX_PROP(TCustomerItem, OpenTrades),   KMX_PROP(TCustomerItem, reserved_1),
        KMX_PROP(TCustomerItem, reserved_2),   KMX_PROP(TCustomerItem, reserved_3),
        KMX_PROP(TCustomerItem, reserved_4),   KMX_PROP(TCustomerItem, reserved_5),
        KMX_PROP(TCustomerItem, reserved_6),   KMX_PROP(TCustomerItem, Checksum),
    };
    return table;
}

double TCustomerItem::GetRiskRatio() const
{
    // Without used margin the ratio would divide by zero, so 0 is returned.
    if (usedMrg == 0) {
        return 0;
    }
    // Example: an Equity of 1234.567 rounds to 1234.57; divided by a used margin of 500 that gives
    // 246.914%, which rounds to 246.91.
    return RoundTo(RoundTo(Equity, 2) / usedMrg * 100, 2);
}

double TCustomerItem::GetLotFactor() const
{
    // Example: a UnitSize of 10000 gives 0.1.
    return UnitSize / 100000.0;
}

} // namespace kmx
