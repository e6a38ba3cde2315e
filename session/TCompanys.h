#pragma once

#include "TCompanyItem.h"
#include "TQxCollection.h"

namespace kmx {

// The dealer company and the customer's own company or branch.
class TCompanys : public TQxCollectionOf<TCompanyItem>
{
public:
    TCompanys() : TQxCollectionOf<TCompanyItem>("TCompanys") {}
};

} // namespace kmx
