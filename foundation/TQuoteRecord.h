#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kmx {

// One quote of the quote stream: 45 bytes, little-endian, packed.
//   0  8  symbol, zero-padded byte text (all 8 bytes may be used, then without terminator)
//   8  8  bid          16 8 ask          24 8 high of the day     32 8 low of the day
//  40  4  time, seconds since 1970-01-01  44 1 direction flag of the last price change
struct TQuoteRecord
{
    static constexpr size_t kSize = 45;
    static constexpr size_t kSymbolSize = 8;

    char symbol[kSymbolSize] = {};
    double bid = 0;
    double ask = 0;
    double high = 0;
    double low = 0;
    int32_t time = 0;
    uint8_t direction = 0;

    // The symbol as text, without the zero padding.
    std::string_view Symbol() const;
    // Sets the symbol, cut to 8 bytes and zero-padded.
    void SetSymbol(std::string_view text);

    // Decodes exactly kSize bytes at `data`.
    static TQuoteRecord Decode(const char* data);
    // Appends the kSize-byte encoding to `out`.
    void Encode(std::string& out) const;
};

} // namespace kmx
