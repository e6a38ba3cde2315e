/*
 * Gives the update entry its property table and caps how many entries a list may write.
 */
#include "TUpdateItem.h"

namespace kmx {

const TPropertyTable& TUpdateItem::StaticProperties()
{
    // Built once on first use and shared by every caller; it lists all seven fields.
    static const TPropertyTable table{
        KMX_PROP(TUpdateItem, FileName), KMX_PROP(TUpdateItem, SourcePath), KMX_PROP(TUpdateItem, DesPath),
        KMX_PROP(TUpdateItem, FileSize), KMX_PROP(TUpdateItem, CheckSum),   KMX_PROP(TUpdateItem, NeedRestart),
        KMX_PROP(TUpdateItem, Version),
    };
    return table;
}

TUpdateItems::TUpdateItems() : TCollectionExOf<TUpdateItem>("TUpdateItems") {}

bool TUpdateItems::WriteToBuf(char* buffer, size_t capacity, size_t& written)
{
    // written is zeroed before the count check, so a refused list reports nothing written.
    written = 0;
    if (Count() > kMaxWriteCount) {
        return false;
    }
    return TCollectionExOf<TUpdateItem>::WriteToBuf(buffer, capacity, written);
}

} // namespace kmx
