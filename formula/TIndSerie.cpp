/*
 * Builds, on first use only, the property table of a series description's four text fields.
 */
#include "TIndSerie.h"

namespace kmx {

const TPropertyTable& TIndSerie::StaticProperties()
{
    static const TPropertyTable table{KMX_PROP(TIndSerie, SName), KMX_PROP(TIndSerie, STitle),
                                      KMX_PROP(TIndSerie, SProgram), KMX_PROP(TIndSerie, Remark)};
    return table;
}

} // namespace kmx
