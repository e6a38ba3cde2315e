/*
 * Builds the shared property table of the three text members ClassId, ResID and Resource.
 */
#include "TResItem.h"

namespace kmx {

const TPropertyTable& TResItem::StaticProperties()
{
    static const TPropertyTable table{KMX_PROP(TResItem, ClassId), KMX_PROP(TResItem, ResID),
                                      KMX_PROP(TResItem, Resource)};
    return table;
}

} // namespace kmx
