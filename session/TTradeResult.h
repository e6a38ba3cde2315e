#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kmx {

// The 24-byte outcome of an order: payload of a trade reply (5203, 5205) or of a trade-result
// push. Layout: bill id as zero-terminated text in bytes 0-11, executed or placed price (double)
// at 12, result code (16-bit) at 20, message number of a failure (16-bit) at 22; little-endian.
struct TTradeResult
{
    static constexpr size_t kSize = 24;
    static constexpr size_t kBillIdSize = 12;
    static constexpr uint16_t kSuccess = 5001;

    std::string BillId;
    double Price = 0;
    uint16_t ResultCode = 0;
    uint16_t MessageNo = 0;

    bool Succeeded() const { return ResultCode == kSuccess; }

    // Reads a result from exactly kSize bytes; false (and nothing read) for any other size.
    static bool Decode(const char* data, size_t size, TTradeResult& result);
    // The kSize bytes of a result; a bill id longer than 11 bytes is cut.
    std::string Encode() const;
};

} // namespace kmx
