#pragma once

#include "TCollectionEx.h"
#include "TMailItem.h"

namespace kmx {

// The messages the dealer sent to the customer.
class TMails : public TCollectionExOf<TMailItem>
{
public:
    TMails() : TCollectionExOf<TMailItem>("TMails") {}
};

} // namespace kmx
