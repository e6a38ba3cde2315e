#pragma once

#include "TCollectionEx.h"
#include "TCollectionItemEx.h"

#include <string>

namespace kmx {

// A description of one output series of an indicator. The catalogue stores and copies these; the
// chart draws what the formula itself outputs.
class TIndSerie : public TCollectionItemEx
{
    KMX_RECORD(TIndSerie)
public:
    std::string SName;
    std::string STitle;
    std::string SProgram;
    std::string Remark;
};

class TIndSeries : public TCollectionExOf<TIndSerie>
{
public:
    TIndSeries() : TCollectionExOf<TIndSerie>("TIndSeries") {}
};

} // namespace kmx
