/*
 * Builds the property table of the position or pending order record once, and returns that same
 * table on each call.
 */
#include "TCustBillItem.h"

namespace kmx {

const TPropertyTable& TCustBillItem::StaticProperties()
{
    // Every wire field of the header appears here in declaration order, with dtOpen, ReOpenDt and
    // validDt registered through the date-time macro. PointValue has no entry, which matches its
    // header note that it is not on the wire.
    static const TPropertyTable table{
        KMX_PROP(TCustBillItem, FId),         KMX_PROP(TCustBillItem, BillId),     KMX_PROP(TCustBillItem, CustId),
        KMX_PROP(TCustBillItem, Symbol),      KMX_PROP(TCustBillItem, itype),      KMX_PROP(TCustBillItem, stype),
        KMX_PROP(TCustBillItem, Qty),         KMX_PROP(TCustBillItem, CloseQty),   KMX_PROP(TCustBillItem, dUnit),
        KMX_PROP(TCustBillItem, UnitSize),    KMX_PROP(TCustBillItem, Amount),     KMX_PROP(TCustBillItem, CloseAmount),
        KMX_PROP(TCustBillItem, OpenPrice),   KMX_PROP(TCustBillItem, Stop),       KMX_PROP(TCustBillItem, Limit),
        KMX_PROP(TCustBillItem, ClosePrice),  KMX_PROP(TCustBillItem, pips),       KMX_PROP(TCustBillItem, Comm),
        KMX_PROP(TCustBillItem, Prms),        KMX_PROP(TCustBillItem, MTMpl),      KMX_PROP(TCustBillItem, Leverage),
        KMX_PROP(TCustBillItem, usedMrg),     KMX_PROP(TCustBillItem, Price),      KMX_PROP_DT(TCustBillItem, dtOpen),
        KMX_PROP(TCustBillItem, StopMPips),   KMX_PROP(TCustBillItem, AlertAlias), KMX_PROP(TCustBillItem, AlertEmail),
        KMX_PROP_DT(TCustBillItem, ReOpenDt), KMX_PROP_DT(TCustBillItem, validDt), KMX_PROP(TCustBillItem, RefBillId),
        KMX_PROP(TCustBillItem, State),       KMX_PROP(TCustBillItem, reserved_1), KMX_PROP(TCustBillItem, reserved_2),
        KMX_PROP(TCustBillItem, reserved_3),  KMX_PROP(TCustBillItem, reserved_4), KMX_PROP(TCustBillItem, reserved_5),
        KMX_PROP(TCustBillItem, reserved_6),  KMX_PROP(TCustBillItem, Checksum),   KMX_PROP(TCustBillItem, CustName),
        KMX_PROP(TCustBillItem, CompId),
    };
    return table;
}

} // namespace kmx
