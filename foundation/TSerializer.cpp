/*
 * Turns a record's persistent properties into bytes and back, walking the property table's wire
 * order each time so that size count, encoder and decoder agree field by field. EncodedSize sums
 * each kind's fixed width plus the text payloads. Encode and EncodeTo size the output with it
 * first and then let encodeInto write with no further bounds checks. Decode reads the same layout
 * through a bounded take helper and reports how many bytes one record used, so callers can read
 * further blocks behind it.
 */
#include "TSerializer.h"

#include <cstdint>
#include <cstring>

namespace kmx {
namespace {

// Reaches the member a property describes through its address function. The const_cast lets the
// encoder and EncodedSize, which hold a const record, share this accessor, and they only read
// through it.
template <typename T>
T& field(const TRecord& record, const TPropInfo& prop)
{
    return *static_cast<T*>(prop.address(const_cast<TRecord*>(&record)));
}

template <typename T>
void put(char*& out, T value)
{
    std::memcpy(out, &value, sizeof(T)); // the wire is little-endian, as is every target platform
    out += sizeof(T);
}

// Width of a kind's fixed part. Enum and Bool take 4 bytes on the wire whatever their size in
// memory. For Text and WideText this is only the 32-bit length prefix, and EncodedSize adds the
// characters.
size_t fixedSize(TPropKind kind)
{
    switch (kind) {
    case TPropKind::Int8:
    case TPropKind::UInt8:
        return 1;
    case TPropKind::Int16:
    case TPropKind::UInt16:
        return 2;
    case TPropKind::Int32:
    case TPropKind::UInt32:
    case TPropKind::Enum:
    case TPropKind::Bool:
    case TPropKind::Single:
        return 4;
    case TPropKind::Int64:
    case TPropKind::Double:
    case TPropKind::DateTime:
        return 8;
    case TPropKind::Text:
    case TPropKind::WideText:
        return 4;
    }
    return 0;
}

// Writes without checking room, so callers must first size the buffer with EncodedSize. Both walk
// the same wire order, so the writes end exactly at the buffer's end.
void encodeInto(const TRecord& record, char* out)
{
    for (const TPropInfo& prop : record.Properties().WireOrder()) {
        switch (prop.kind) {
        case TPropKind::Int8:
            put(out, field<int8_t>(record, prop));
            break;
        case TPropKind::UInt8:
            put(out, field<uint8_t>(record, prop));
            break;
        case TPropKind::Int16:
            put(out, field<int16_t>(record, prop));
            break;
        case TPropKind::UInt16:
            put(out, field<uint16_t>(record, prop));
            break;
        case TPropKind::Int32:
            put(out, field<int32_t>(record, prop));
            break;
        case TPropKind::UInt32:
            put(out, field<uint32_t>(record, prop));
            break;
        case TPropKind::Int64:
            put(out, field<int64_t>(record, prop));
            break;
        case TPropKind::Enum:
            // Only the low byte of an enum survives: an ordinal of 300 (0x12C) is written as 44,
            // and Decode masks the same way.
            put(out, static_cast<uint32_t>(static_cast<uint32_t>(field<int32_t>(record, prop)) & 0xFFu));
            break;
        case TPropKind::Bool:
            put(out, static_cast<uint32_t>(field<bool>(record, prop) ? 1 : 0));
            break;
        case TPropKind::Double:
        case TPropKind::DateTime:
            put(out, field<double>(record, prop));
            break;
        case TPropKind::Single:
            put(out, field<float>(record, prop));
            break;
        case TPropKind::Text: {
            const std::string& text = field<std::string>(record, prop);
            // A text is its byte count as a signed 32-bit number followed by the bytes, with no
            // terminator; "ab" becomes 02 00 00 00 61 62.
            put(out, static_cast<int32_t>(text.size()));
            std::memcpy(out, text.data(), text.size());
            out += text.size();
            break;
        }
        case TPropKind::WideText: {
            const std::u16string& text = field<std::u16string>(record, prop);
            // The count is in UTF-16 code units, each written as two bytes, so "ab" takes 4 + 4
            // bytes.
            put(out, static_cast<int32_t>(text.size()));
            for (char16_t unit : text) {
                put(out, static_cast<uint16_t>(unit));
            }
            break;
        }
        }
    }
}

void setError(std::string* errorText, std::string text)
{
    if (errorText) {
        *errorText = std::move(text);
    }
}

} // namespace

size_t TSerializer::EncodedSize(const TRecord& record)
{
    size_t size = 0;
    for (const TPropInfo& prop : record.Properties().WireOrder()) {
        size += fixedSize(prop.kind);
        if (prop.kind == TPropKind::Text) {
            size += field<std::string>(record, prop).size();
        } else if (prop.kind == TPropKind::WideText) {
            size += 2 * field<std::u16string>(record, prop).size();
        }
    }
    return size;
}

void TSerializer::Encode(const TRecord& record, std::string& out)
{
    // Grows the string once to the exact size and encodes in place behind any bytes already there,
    // so earlier content is kept.
    size_t start = out.size();
    out.resize(start + EncodedSize(record));
    encodeInto(record, out.data() + start);
}

bool TSerializer::EncodeTo(const TRecord& record, char* buffer, size_t capacity, size_t& written)
{
    size_t size = EncodedSize(record);
    // Checking before any write leaves both the buffer and written untouched on failure.
    if (size > capacity) {
        return false;
    }
    encodeInto(record, buffer);
    written = size;
    return true;
}

bool TSerializer::Decode(TRecord& record, const char* data, size_t size, size_t& consumed, std::string* errorText)
{
    size_t pos = 0;
    // Copies n bytes only when that many remain. size - pos never underflows because pos only
    // advances after a successful take.
    auto take = [&](void* dest, size_t n) {
        if (size - pos < n) {
            return false;
        }
        std::memcpy(dest, data + pos, n);
        pos += n;
        return true;
    };
    auto readError = [&]() {
        setError(errorText, "Stream read error");
        return false;
    };

    for (const TPropInfo& prop : record.Properties().WireOrder()) {
        void* member = prop.address(&record);
        switch (prop.kind) {
        case TPropKind::Int8:
        case TPropKind::UInt8:
        case TPropKind::Int16:
        case TPropKind::UInt16:
        case TPropKind::Int32:
        case TPropKind::UInt32:
        case TPropKind::Int64:
        case TPropKind::Double:
        case TPropKind::DateTime:
        case TPropKind::Single:
            if (!take(member, fixedSize(prop.kind))) {
                return readError();
            }
            break;
        case TPropKind::Enum:
        case TPropKind::Bool: {
            uint32_t ordinal = 0;
            if (!take(&ordinal, 4)) {
                return readError();
            }
            // Only the low byte of the 32-bit ordinal counts: 0x100 decodes as false for a Bool
            // and as 0 for an Enum.
            if (prop.kind == TPropKind::Bool) {
                *static_cast<bool*>(member) = (ordinal & 0xFF) != 0;
            } else {
                *static_cast<int32_t*>(member) = static_cast<int32_t>(ordinal & 0xFF);
            }
            break;
        }
        case TPropKind::Text:
        case TPropKind::WideText: {
            int32_t length = 0;
            if (!take(&length, 4)) {
                return readError();
            }
            const bool wide = prop.kind == TPropKind::WideText;
            // Zero or negative lengths read as an empty text. The product is taken in 64 bits, so
            // a wide length near INT32_MAX cannot overflow.
            const uint64_t bytes = length <= 0 ? 0 : static_cast<uint64_t>(length) * (wide ? 2 : 1);
            // A length larger than the whole buffer gets its own message. One that fits the buffer
            // but not the bytes left after pos falls through to the generic read error below.
            if (length > 0 && static_cast<uint64_t>(length) > size) {
                setError(errorText, "Stream read error: Invalid string length \"" + std::to_string(length));
                return false;
            }
            if (bytes > size - pos) {
                return readError();
            }
            if (wide) {
                auto& text = *static_cast<std::u16string*>(member);
                // Raw copy of the units in memory order, matching the little-endian layout the
                // encoder writes.
                text.resize(static_cast<size_t>(bytes / 2));
                std::memcpy(text.data(), data + pos, static_cast<size_t>(bytes));
            } else {
                static_cast<std::string*>(member)->assign(data + pos, static_cast<size_t>(bytes));
            }
            pos += static_cast<size_t>(bytes);
            break;
        }
        }
    }
    // consumed is set only here, after every property decoded, so a failed decode leaves it
    // unchanged.
    consumed = pos;
    return true;
}

} // namespace kmx
