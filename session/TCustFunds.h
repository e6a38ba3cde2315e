#pragma once

#include "TCollectionEx.h"
#include "TCustFundItem.h"

namespace kmx {

// The fund movements of a fund query.
class TCustFunds : public TCollectionExOf<TCustFundItem>
{
public:
    TCustFunds() : TCollectionExOf<TCustFundItem>("TCustFunds") {}
};

} // namespace kmx
