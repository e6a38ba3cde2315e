/*
 * Lists the fields of a fund movement record for property access by name. DTOPEN, DTCLOSE and
 * DTLOG are registered as date-times, and the other fields are registered as plain values.
 */
#include "TCustFundItem.h"

namespace kmx {

const TPropertyTable& TCustFundItem::StaticProperties()
{
    // The table is built on the first call, and every later call returns that same instance.
    static const TPropertyTable table{
        KMX_PROP(TCustFundItem, FID),        KMX_PROP(TCustFundItem, CUSTID),     KMX_PROP(TCustFundItem, BILLID),
        KMX_PROP(TCustFundItem, SYMBOL),     KMX_PROP(TCustFundItem, ITYPE),      KMX_PROP(TCustFundItem, QTY),
        KMX_PROP(TCustFundItem, OPENPRICE),  KMX_PROP(TCustFundItem, CLOSEPRICE), KMX_PROP_DT(TCustFundItem, DTOPEN),
        KMX_PROP_DT(TCustFundItem, DTCLOSE), KMX_PROP(TCustFundItem, STYPE),      KMX_PROP(TCustFundItem, FUNDTYPE),
        KMX_PROP(TCustFundItem, BILLTYPE),   KMX_PROP(TCustFundItem, DES),        KMX_PROP(TCustFundItem, BEFAMOUNT),
        KMX_PROP(TCustFundItem, AMOUNT),     KMX_PROP(TCustFundItem, LASTAMOUNT), KMX_PROP_DT(TCustFundItem, DTLOG),
        KMX_PROP(TCustFundItem, AUTODO),     KMX_PROP(TCustFundItem, ACTIVE),     KMX_PROP(TCustFundItem, CustName),
        KMX_PROP(TCustFundItem, CompId),
    };
    return table;
}

} // namespace kmx
