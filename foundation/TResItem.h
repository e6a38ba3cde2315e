#pragma once

#include "TCollectionItemEx.h"

#include <string>

namespace kmx {

// One entry of the language table: the form it belongs to (empty for shared texts and messages),
// the component name, "Caption" for the form's own caption, a text key or a message number, and
// the translated text. All three are GBK byte strings.
class TResItem : public TCollectionItemEx
{
    KMX_RECORD(TResItem)
public:
    std::string ClassId;
    std::string ResID;
    std::string Resource;
};

} // namespace kmx
