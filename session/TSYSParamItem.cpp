/*
 * Gives the system parameter record its property table, built once on first use.
 */
#include "TSYSParamItem.h"

namespace kmx {

const TPropertyTable& TSYSParamItem::StaticProperties()
{
    static const TPropertyTable table{
        KMX_PROP(TSYSParamItem, ParamId),
        KMX_PROP(TSYSParamItem, ParamValue),
        KMX_PROP(TSYSParamItem, State),
    };
    return table;
}

} // namespace kmx
