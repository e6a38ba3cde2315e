/*
 * Builds the property table of the locally computed summary record on first use, listing its eight
 * fields in declaration order.
 */
#include "TCustBillSummItem.h"

namespace kmx {

const TPropertyTable& TCustBillSummItem::StaticProperties()
{
    static const TPropertyTable table{
        KMX_PROP(TCustBillSummItem, Symbol),    KMX_PROP(TCustBillSummItem, itype),
        KMX_PROP(TCustBillSummItem, CustId),    KMX_PROP(TCustBillSummItem, SumQty),
        KMX_PROP(TCustBillSummItem, SumAmount), KMX_PROP(TCustBillSummItem, SumOpenPrice),
        KMX_PROP(TCustBillSummItem, SumMTMpl),  KMX_PROP(TCustBillSummItem, ClosePrice),
    };
    return table;
}

} // namespace kmx
