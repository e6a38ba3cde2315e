#pragma once

#include "TCollectionItemEx.h"

#include <cstdint>
#include <string>

namespace kmx {

// One server-side setting; it is in force when State is 1.
class TSYSParamItem : public TCollectionDBItem
{
    KMX_RECORD(TSYSParamItem)

public:
    std::string ParamId;
    std::string ParamValue;
    int32_t State = 0;
};

} // namespace kmx
