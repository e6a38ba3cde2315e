/*
 * Lists the fields of a closed trade record for property access by name. OPENDT and CLOSEDT are
 * registered as date-times, and the other fields are registered as plain values.
 */
#include "TCustHistoryItem.h"

namespace kmx {

const TPropertyTable& TCustHistoryItem::StaticProperties()
{
    // The table is built once on the first call. Its entries cover every field of the record,
    // including the reserved fields and Checksum, so all of them can be read or written by name.
    static const TPropertyTable table{
        KMX_PROP(TCustHistoryItem, FID),         KMX_PROP(TCustHistoryItem, OPENBILLID),
        KMX_PROP(TCustHistoryItem, CLOSEBILLID), KMX_PROP(TCustHistoryItem, CUSTID),
        KMX_PROP(TCustHistoryItem, SYMBOL),      KMX_PROP(TCustHistoryItem, ITYPE),
        KMX_PROP(TCustHistoryItem, QTY),         KMX_PROP(TCustHistoryItem, DUNIT),
        KMX_PROP(TCustHistoryItem, UNITSIZE),    KMX_PROP(TCustHistoryItem, AMOUNT),
        KMX_PROP(TCustHistoryItem, OPENPRICE),   KMX_PROP_DT(TCustHistoryItem, OPENDT),
        KMX_PROP(TCustHistoryItem, CLOSEPRICE),  KMX_PROP_DT(TCustHistoryItem, CLOSEDT),
        KMX_PROP(TCustHistoryItem, Stop),        KMX_PROP(TCustHistoryItem, Limit),
        KMX_PROP(TCustHistoryItem, PIPS),        KMX_PROP(TCustHistoryItem, MTMPL),
        KMX_PROP(TCustHistoryItem, Comm),        KMX_PROP(TCustHistoryItem, Prms),
        KMX_PROP(TCustHistoryItem, Netpl),       KMX_PROP(TCustHistoryItem, LEVERAGE),
        KMX_PROP(TCustHistoryItem, STATE),       KMX_PROP(TCustHistoryItem, reserved_1),
        KMX_PROP(TCustHistoryItem, reserved_2),  KMX_PROP(TCustHistoryItem, reserved_3),
        KMX_PROP(TCustHistoryItem, reserved_4),  KMX_PROP(TCustHistoryItem, reserved_5),
        KMX_PROP(TCustHistoryItem, reserved_6),  KMX_PROP(TCustHistoryItem, CommSett),
        KMX_PROP(TCustHistoryItem, Checksum),    KMX_PROP(TCustHistoryItem, CustName),
        KMX_PROP(TCustHistoryItem, CompId),
    };
    return table;
}

} // namespace kmx
