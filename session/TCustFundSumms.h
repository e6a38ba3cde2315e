#pragma once

#include "TCollectionEx.h"
#include "TCustFundSummItem.h"

namespace kmx {

// The account statements of a fund summary query.
class TCustFundSumms : public TCollectionExOf<TCustFundSummItem>
{
public:
    TCustFundSumms() : TCollectionExOf<TCustFundSummItem>("TCustFundSumms") {}
};

} // namespace kmx
