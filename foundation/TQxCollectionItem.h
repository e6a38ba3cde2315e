#pragma once

#include "TRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kmx {

class TQxCollection;
class TDataSet;

// A record of the live trading data, held by a TQxCollection. It gets an ItemId from its
// collection's counter when added, and encodes and decodes itself through TSerializer.
class TQxCollectionItem : public TRecord
{
public:
    TQxCollection* Collection() const { return collection_; }
    int32_t ItemId() const { return itemId_; }
    // Position in the owning collection, -1 without one.
    int Index() const;

    virtual std::string GetDisplayName() const { return ClassName(); }
    // "<collection path>[<index>]", or the class name without an owner.
    std::string GetNamePath() const;
    // Tells the owning collection that this item changed.
    virtual void Changed();

    void AssignToExcept(TRecord& dest, const std::vector<std::string>& except) const { AssignTo(dest, except); }
    void AssignFromExcept(const TRecord& source, const std::vector<std::string>& except)
    {
        source.AssignTo(*this, except);
    }

    // Decodes one record from the start of data[0, size), never reading beyond size.
    virtual bool ReadFromBuf(const char* data, size_t size, size_t& consumed);
    // Encodes into buffer when it fits in capacity (an exact fit succeeds); otherwise false and the
    // buffer is untouched.
    virtual bool WriteToBuf(char* buffer, size_t capacity, size_t& written) const;

    // Dataset bridge: the current record of `dataSet` to and from this item's properties.
    virtual bool LoadFromDataSet(TDataSet& dataSet);
    virtual bool SaveToDataSet(TDataSet& dataSet) const;

private:
    friend class TQxCollection;
    TQxCollection* collection_ = nullptr;
    int32_t itemId_ = 0;
};

} // namespace kmx
