#pragma once

#include "TRecord.h"

#include <cstddef>
#include <string>

namespace kmx {

// The one byte encoding of a record: its persistent properties in wire order, each in the fixed
// encoding of its kind, little-endian, with no header, names, padding or terminator.
class TSerializer
{
public:
    // Bytes the record takes on the wire.
    static size_t EncodedSize(const TRecord& record);

    // Appends the record's encoding to `out`.
    static void Encode(const TRecord& record, std::string& out);

    // Encodes into `buffer` when the encoding fits in `capacity` (an exact fit succeeds); otherwise
    // returns false and leaves the buffer untouched.
    static bool EncodeTo(const TRecord& record, char* buffer, size_t capacity, size_t& written);

    // Decodes one record from the start of data[0, size) and sets `consumed`. Never reads outside
    // the given bytes: a text length above `size` fails with "Stream read error: Invalid string
    // length "<n>", any other read past the end with "Stream read error". On failure the properties
    // read so far keep their new values.
    static bool
    Decode(TRecord& record, const char* data, size_t size, size_t& consumed, std::string* errorText = nullptr);
};

} // namespace kmx
