#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kmx {

// The 148-byte history request block; a history reply starts with a header of the same layout.
//   68 12 DataSymbol, NUL-terminated (at most 11 characters)   80 4 period in minutes
//   84  4 price digits                                         88 4 server time zone in hours
// Every other byte is zero.
struct THistoryRequest
{
    static constexpr size_t kSize = 148;
    static constexpr size_t kSymbolOffset = 68;
    static constexpr size_t kSymbolSize = 12;
    static constexpr size_t kPeriodOffset = 80;
    static constexpr size_t kDigitsOffset = 84;
    static constexpr size_t kTimeZoneOffset = 88;
    // Command code of a history request, sent before the block.
    static constexpr uint32_t kCommand = 100;

    std::array<char, kSize> bytes{};

    static THistoryRequest Make(std::string_view dataSymbol, int32_t period, int32_t digits, int32_t serverTimeZone);

    // The symbol up to its terminator (or all 12 bytes) of a block or reply header.
    static std::string_view SymbolOf(const char* block);
    static int32_t PeriodOf(const char* block);

    std::string_view DataSymbol() const { return SymbolOf(bytes.data()); }
    int32_t Period() const { return PeriodOf(bytes.data()); }
    int32_t Digits() const;
    int32_t ServerTimeZone() const;

    // The 152 bytes of the request frame's payload: the command, then the block.
    std::string Payload() const;
};

} // namespace kmx
