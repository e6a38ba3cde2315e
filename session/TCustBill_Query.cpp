#include "TCustBill_Query.h"

namespace kmx {

const TPropertyTable& TCustBill_Query::StaticProperties()
{
    static const TPropertyTable table{
        KMX_PROP(TCustBill_Query, CustId),     KMX_PROP(TCustBill_Query, CompId),
        KMX_PROP(TCustBill_Query, CustiType),  KMX_PROP(TCustBill_Query, BillState),
        KMX_PROP(TCustBill_Query, Symbol),     KMX_PROP(TCustBill_Query, subCust),
        KMX_PROP_DT(TCustBill_Query, dtStart), KMX_PROP_DT(TCustBill_Query, dtEnd),
    };
    return table;
}

} // namespace kmx
