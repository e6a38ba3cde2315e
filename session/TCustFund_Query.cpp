/*
 * Lists the fund query's request fields for property access by name, with dtStart and dtEnd
 * registered as date-times.
 */
#include "TCustFund_Query.h"

namespace kmx {

const TPropertyTable& TCustFund_Query::StaticProperties()
{
    static const TPropertyTable table{
        KMX_PROP(TCustFund_Query, CustId),   KMX_PROP(TCustFund_Query, CompId),   KMX_PROP(TCustFund_Query, CustiType),
        KMX_PROP(TCustFund_Query, stype),    KMX_PROP(TCustFund_Query, SubCust),  KMX_PROP_DT(TCustFund_Query, dtStart),
        KMX_PROP_DT(TCustFund_Query, dtEnd), KMX_PROP(TCustFund_Query, ProState),
    };
    return table;
}

} // namespace kmx
