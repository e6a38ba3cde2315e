/*
 * Registers the fields of the symbol parameter record in a property table. The table is built
 * once, on the first call, and the same table is returned by reference afterwards.
 */
#include "TCompParamItem.h"

namespace kmx {

const TPropertyTable& TCompParamItem::StaticProperties()
{
    // The entries follow the order in which the class declares its fields.
    static const TPropertyTable table{
        KMX_PROP(TCompParamItem, CompId),     KMX_PROP(TCompParamItem, Symbol),
        KMX_PROP(TCompParamItem, CanTrade),   KMX_PROP(TCompParamItem, PRMCAL),
        KMX_PROP(TCompParamItem, PrmSell),    KMX_PROP(TCompParamItem, PrmBuy),
        KMX_PROP(TCompParamItem, FCOMMCAL),   KMX_PROP(TCompParamItem, Comm),
        KMX_PROP(TCompParamItem, COMMCLOSE),  KMX_PROP(TCompParamItem, reserved_1),
        KMX_PROP(TCompParamItem, reserved_2), KMX_PROP(TCompParamItem, reserved_3),
        KMX_PROP(TCompParamItem, reserved_4), KMX_PROP(TCompParamItem, reserved_5),
        KMX_PROP(TCompParamItem, reserved_6),
    };
    return table;
}

} // namespace kmx
