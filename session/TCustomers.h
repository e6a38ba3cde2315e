#pragma once

#include "TCustomerItem.h"
#include "TQxCollection.h"

namespace kmx {

// The logged-in account (and, for a dealer, its sub-accounts).
class TCustomers : public TQxCollectionOf<TCustomerItem>
{
public:
    TCustomers() : TQxCollectionOf<TCustomerItem>("TCustomers") {}
};

} // namespace kmx
