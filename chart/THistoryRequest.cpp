/*
 * Builds and reads the fixed request block laid out in the header. Every field is copied with
 * memcpy at its offset in host byte order, so the same readers serve a request and the header of a
 * reply. Payload puts the 4-byte command code in front of the block for sending.
 */
#include "THistoryRequest.h"

#include <cstring>

namespace kmx {
namespace {

int32_t readInt(const char* p)
{
    int32_t value = 0;
    std::memcpy(&value, p, 4);
    return value;
}

void writeInt(char* p, int32_t value)
{
    std::memcpy(p, &value, 4);
}

} // namespace

THistoryRequest
THistoryRequest::Make(std::string_view dataSymbol, int32_t period, int32_t digits, int32_t serverTimeZone)
{
    THistoryRequest request;
    // At most 11 characters, so the terminator always fits.
    std::memcpy(request.bytes.data() + kSymbolOffset, dataSymbol.data(), std::min(dataSymbol.size(), kSymbolSize - 1));
    writeInt(request.bytes.data() + kPeriodOffset, period);
    writeInt(request.bytes.data() + kDigitsOffset, digits);
    writeInt(request.bytes.data() + kTimeZoneOffset, serverTimeZone);
    return request;
}

std::string_view THistoryRequest::SymbolOf(const char* block)
{
    const char* symbol = block + kSymbolOffset;
    // Searches only the 12 symbol bytes, so a header with no terminator yields all 12.
    const void* nul = std::memchr(symbol, 0, kSymbolSize);
    return std::string_view(symbol, nul ? static_cast<size_t>(static_cast<const char*>(nul) - symbol) : kSymbolSize);
}

int32_t THistoryRequest::PeriodOf(const char* block)
{
    return readInt(block + kPeriodOffset);
}

int32_t THistoryRequest::Digits() const
{
    return readInt(bytes.data() + kDigitsOffset);
}

int32_t THistoryRequest::ServerTimeZone() const
{
    return readInt(bytes.data() + kTimeZoneOffset);
}

std::string THistoryRequest::Payload() const
{
    // 4 + 148 bytes: the command first, then the block unchanged.
    std::string payload(4 + kSize, '\0');
    uint32_t command = kCommand;
    std::memcpy(payload.data(), &command, 4);
    std::memcpy(payload.data() + 4, bytes.data(), kSize);
    return payload;
}

} // namespace kmx
