#pragma once

#include "TCustHistoryItem.h"
#include "TQxCollection.h"

namespace kmx {

// The closed trades of a history query, in the order the server sends them.
class TCustHistorys : public TQxCollectionOf<TCustHistoryItem>
{
public:
    TCustHistorys() : TQxCollectionOf<TCustHistoryItem>("TCustHistorys") {}
};

} // namespace kmx
