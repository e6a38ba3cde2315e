/*
 * Builds the property table of the company record once, on the first call, and returns that same
 * table on every later call.
 */
#include "TCompanyItem.h"

namespace kmx {

const TPropertyTable& TCompanyItem::StaticProperties()
{
    // The entries keep the header's declaration order. dtOpen, dtLogin and dtLogout, which are
    // TDateTime values stored as doubles, are registered with KMX_PROP_DT; every other field uses
    // KMX_PROP. A field added to the class appears in the table only once its entry is added here.
    static const TPropertyTable table{
        KMX_PROP(TCompanyItem, CompId),        KMX_PROP(TCompanyItem, PCompID),
        KMX_PROP(TCompanyItem, Password),      KMX_PROP(TCompanyItem, Grade),
        KMX_PROP(TCompanyItem, CName),         KMX_PROP(TCompanyItem, ShortName),
        KMX_PROP(TCompanyItem, HomePage),      KMX_PROP(TCompanyItem, Email),
        KMX_PROP(TCompanyItem, Address),       KMX_PROP(TCompanyItem, PostCode),
        KMX_PROP(TCompanyItem, Fax),           KMX_PROP(TCompanyItem, Tel),
        KMX_PROP(TCompanyItem, Linker),        KMX_PROP(TCompanyItem, Mobile),
        KMX_PROP(TCompanyItem, Comm),          KMX_PROP(TCompanyItem, Mnmt),
        KMX_PROP(TCompanyItem, PCustIdPrefix), KMX_PROP(TCompanyItem, POrderIdPrefix),
        KMX_PROP(TCompanyItem, CustIdPrefix),  KMX_PROP(TCompanyItem, OrderIdPrefix),
        KMX_PROP(TCompanyItem, QtyList),       KMX_PROP(TCompanyItem, state),
        KMX_PROP(TCompanyItem, Online),        KMX_PROP_DT(TCompanyItem, dtOpen),
        KMX_PROP_DT(TCompanyItem, dtLogin),    KMX_PROP_DT(TCompanyItem, dtLogout),
        KMX_PROP(TCompanyItem, IPLogin),       KMX_PROP(TCompanyItem, CType),
        KMX_PROP(TCompanyItem, AccountId),     KMX_PROP(TCompanyItem, MrgLimit),
        KMX_PROP(TCompanyItem, MrgLimitRate),  KMX_PROP(TCompanyItem, MRGRATE),
        KMX_PROP(TCompanyItem, COMMRATE),      KMX_PROP(TCompanyItem, MTMPLRATE),
        KMX_PROP(TCompanyItem, TAXRATE),       KMX_PROP(TCompanyItem, reserved_1),
        KMX_PROP(TCompanyItem, reserved_2),    KMX_PROP(TCompanyItem, reserved_3),
        KMX_PROP(TCompanyItem, reserved_4),    KMX_PROP(TCompanyItem, reserved_5),
        KMX_PROP(TCompanyItem, reserved_6),    KMX_PROP(TCompanyItem, CheckSum),
    };
    return table;
}

} // namespace kmx
