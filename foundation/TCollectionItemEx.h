#pragma once

#include "TRecord.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kmx {

class TCollectionEx;

// A record held by a TCollectionEx (settings-like data: parameters, language entries, funds,
// mails, quote symbols). Encodes and decodes itself through TSerializer.
class TCollectionItemEx : public TRecord
{
public:
    TCollectionEx* Collection() const { return collection_; }

    void AssignFromExcept(const TRecord& source, const std::vector<std::string>& except)
    {
        source.AssignTo(*this, except);
    }

    // Decodes one record from the start of data[0, size) and sets `consumed`. False at once when
    // size is 0; a failure writes "TCollectionItemEx.ReadObjectFromBuf Failed" to the debug log.
    virtual bool ReadObjectFromBuf(const char* data, size_t size, size_t& consumed);
    // Encodes into buffer when it fits in capacity; otherwise false and the buffer is untouched.
    virtual bool WriteObjectToBuf(char* buffer, size_t capacity, size_t& written) const;
    // Appends the encoding to `stream`.
    virtual bool WriteToStream(std::string& stream) const;

private:
    friend class TCollectionEx;
    TCollectionEx* collection_ = nullptr;
};

// A TCollectionItemEx that can be copied to and from a dataset.
class TCollectionDBItem : public TCollectionItemEx
{};

} // namespace kmx
