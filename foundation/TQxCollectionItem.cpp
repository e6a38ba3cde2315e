/*
 * Links an item to its owning collection to get its position, its path name and change
 * notification, and sends the item's buffer encoding and decoding through TSerializer.
 */
#include "TQxCollectionItem.h"

#include "TQxCollection.h"
#include "TSerializer.h"

namespace kmx {

int TQxCollectionItem::Index() const
{
    return collection_ ? collection_->IndexOf(this) : -1;
}

std::string TQxCollectionItem::GetNamePath() const
{
    if (!collection_) {
        return ClassName();
    }
    // With a collection path of "Bills" and an index of 3, the result is "Bills[3]".
    return collection_->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

void TQxCollectionItem::Changed()
{
    // Notification is dropped while the collection's update count is above zero.
    if (collection_ && collection_->UpdateCount() == 0) {
        collection_->Update(this);
    }
}

bool TQxCollectionItem::ReadFromBuf(const char* data, size_t size, size_t& consumed)
{
    return TSerializer::Decode(*this, data, size, consumed);
}

bool TQxCollectionItem::WriteToBuf(char* buffer, size_t capacity, size_t& written) const
{
    return TSerializer::EncodeTo(*this, buffer, capacity, written);
}

} // namespace kmx
