/*
 * Lists the fields of the period statement record for property access by name, with dtStart and
 * dtEnd registered as date-times. A field of the record that is not listed here cannot be reached
 * through this table.
 */
#include "TCustFundSummItem.h"

namespace kmx {

const TPropertyTable& TCustFundSummItem::StaticProperties()
{
    // The table is built once on the first call and then shared by all later calls.
    static const TPropertyTable table{
        KMX_PROP(TCustFundSummItem, iCustId),       KMX_PROP(TCustFundSummItem, CustId),
        KMX_PROP(TCustFundSummItem, compid),        KMX_PROP(TCustFundSummItem, CompName),
        KMX_PROP(TCustFundSummItem, custname),      KMX_PROP(TCustFundSummItem, Sale),
        KMX_PROP_DT(TCustFundSummItem, dtStart),    KMX_PROP_DT(TCustFundSummItem, dtEnd),
        KMX_PROP(TCustFundSummItem, Balance_Start), KMX_PROP(TCustFundSummItem, Amount_DP),
        KMX_PROP(TCustFundSummItem, Amount_WH),     KMX_PROP(TCustFundSummItem, Amount_PL),
        KMX_PROP(TCustFundSummItem, Amount_CF),     KMX_PROP(TCustFundSummItem, Amount_PF),
        KMX_PROP(TCustFundSummItem, Amount_FC),     KMX_PROP(TCustFundSummItem, Amount_AD),
        KMX_PROP(TCustFundSummItem, Amount_DV),     KMX_PROP(TCustFundSummItem, Balance_End),
        KMX_PROP(TCustFundSummItem, Balance),       KMX_PROP(TCustFundSummItem, Equity),
        KMX_PROP(TCustFundSummItem, usedMrg),       KMX_PROP(TCustFundSummItem, MTMpl),
        KMX_PROP(TCustFundSummItem, HBillQty),      KMX_PROP(TCustFundSummItem, HBillAmount),
        KMX_PROP(TCustFundSummItem, HBillNum),
    };
    return table;
}

} // namespace kmx
