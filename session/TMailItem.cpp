/*
 * Lists the message record's fields for property access by name, with dt, dtStart and dtEnd
 * registered as date-times.
 */
#include "TMailItem.h"

namespace kmx {

const TPropertyTable& TMailItem::StaticProperties()
{
    static const TPropertyTable table{
        KMX_PROP(TMailItem, FId),        KMX_PROP_DT(TMailItem, dt),    KMX_PROP(TMailItem, mailfrom),
        KMX_PROP(TMailItem, mailto),     KMX_PROP(TMailItem, subject),  KMX_PROP(TMailItem, content),
        KMX_PROP_DT(TMailItem, dtStart), KMX_PROP_DT(TMailItem, dtEnd), KMX_PROP(TMailItem, cType),
        KMX_PROP(TMailItem, remark),     KMX_PROP(TMailItem, itype),    KMX_PROP(TMailItem, sendok),
        KMX_PROP(TMailItem, state),
    };
    return table;
}

} // namespace kmx
