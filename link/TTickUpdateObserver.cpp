#include "TTickUpdateObserver.h"

namespace kmx {
namespace {

// The observer holds no records; its collection still needs an item class.
class TNoItem : public TQxCollectionItem
{
    KMX_RECORD(TNoItem)
};

const TPropertyTable& TNoItem::StaticProperties()
{
    static const TPropertyTable table{};
    return table;
}

} // namespace

TTickUpdateObserver::TTickUpdateObserver()
    : TQxCollection([] { return std::make_unique<TNoItem>(); }, "TTickUpdateObserver")
{}

void TTickUpdateObserver::OnTick(const TQuoteRecord& quote)
{
    TQxLock lock(*this);
    if (OnTickUpdate) {
        OnTickUpdate(*this, quote);
    }
}

} // namespace kmx
