/*
 * Converts a quote between its struct form and the 45-byte packed form by copying each field at a
 * fixed offset, and handles the fixed 8-byte symbol.
 */
#include "TQuoteRecord.h"

#include <cstring>

namespace kmx {

std::string_view TQuoteRecord::Symbol() const
{
    // The text ends at the first zero byte; with none, all 8 bytes count, so "EURUSD" gives length
    // 6.
    const void* zero = std::memchr(symbol, 0, kSymbolSize);
    size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - symbol) : kSymbolSize;
    return std::string_view(symbol, length);
}

void TQuoteRecord::SetSymbol(std::string_view text)
{
    std::memset(symbol, 0, kSymbolSize);
    std::memcpy(symbol, text.data(), text.size() < kSymbolSize ? text.size() : kSymbolSize);
}

TQuoteRecord TQuoteRecord::Decode(const char* data)
{
    TQuoteRecord quote;
    std::memcpy(quote.symbol, data, kSymbolSize);
    // Bytes are copied in host order, so the little-endian layout holds only on a little-endian
    // host.
    std::memcpy(&quote.bid, data + 8, 8);
    std::memcpy(&quote.ask, data + 16, 8);
    std::memcpy(&quote.high, data + 24, 8);
    std::memcpy(&quote.low, data + 32, 8);
    std::memcpy(&quote.time, data + 40, 4);
    quote.direction = static_cast<uint8_t>(data[44]);
    return quote;
}

void TQuoteRecord::Encode(std::string& out) const
{
    size_t start = out.size();
    out.resize(start + kSize);
    char* p = out.data() + start;
    std::memcpy(p, symbol, kSymbolSize);
    std::memcpy(p + 8, &bid, 8);
    std::memcpy(p + 16, &ask, 8);
    std::memcpy(p + 24, &high, 8);
    std::memcpy(p + 32, &low, 8);
    std::memcpy(p + 40, &time, 4);
    p[44] = static_cast<char>(direction);
}

} // namespace kmx
