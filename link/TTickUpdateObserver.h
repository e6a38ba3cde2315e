#pragma once

#include "TQxCollection.h"

#include <functional>

namespace kmx {

// A quote observer without items: hands every quote to OnTickUpdate under its own collection lock.
// The main window and open order tickets register one with the quote stream.
class TTickUpdateObserver : public TQxCollection
{
public:
    TTickUpdateObserver();

    std::function<void(TTickUpdateObserver& sender, const TQuoteRecord& quote)> OnTickUpdate;

    void OnTick(const TQuoteRecord& quote) override;
};

} // namespace kmx
