/*
 * Connects a collection record to TSerializer: decoding rejects empty input and logs a failed
 * decode; encoding fills a caller buffer or appends to a string.
 */
#include "TCollectionItemEx.h"

#include "DebugLog.h"
#include "TSerializer.h"

namespace kmx {

bool TCollectionItemEx::ReadObjectFromBuf(const char* data, size_t size, size_t& consumed)
{
    if (size == 0) {
        return false;
    }
    if (!TSerializer::Decode(*this, data, size, consumed)) {
        WriteLog("TCollectionItemEx.ReadObjectFromBuf Failed");
        return false;
    }
    return true;
}

bool TCollectionItemEx::WriteObjectToBuf(char* buffer, size_t capacity, size_t& written) const
{
    return TSerializer::EncodeTo(*this, buffer, capacity, written);
}

bool TCollectionItemEx::WriteToStream(std::string& stream) const
{
    // Appending has no failure path here, so the result is always true.
    TSerializer::Encode(*this, stream);
    return true;
}

} // namespace kmx
