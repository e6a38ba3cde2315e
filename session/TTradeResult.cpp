/*
 * Converts a trade result to and from its fixed 24-byte form by copying fields at fixed offsets,
 * in the host's byte order.
 */
#include "TTradeResult.h"

#include <algorithm>
#include <cstring>

namespace kmx {

bool TTradeResult::Decode(const char* data, size_t size, TTradeResult& result)
{
    // The size is checked before anything is written, so a refused buffer leaves `result`
    // untouched.
    if (data == nullptr || size != kSize) {
        return false;
    }
    // strnlen stops at 12 bytes, so an id that fills the field without a terminating zero is still
    // read whole.
    result.BillId.assign(data, strnlen(data, kBillIdSize));
    std::memcpy(&result.Price, data + 12, 8);
    std::memcpy(&result.ResultCode, data + 20, 2);
    std::memcpy(&result.MessageNo, data + 22, 2);
    return true;
}

std::string TTradeResult::Encode() const
{
    std::string bytes(kSize, '\0');
    // At most 11 bytes are copied, so byte 11 stays zero and the id is always terminated.
    std::memcpy(bytes.data(), BillId.data(), std::min(BillId.size(), kBillIdSize - 1));
    std::memcpy(bytes.data() + 12, &Price, 8);
    std::memcpy(bytes.data() + 20, &ResultCode, 2);
    std::memcpy(bytes.data() + 22, &MessageNo, 2);
    return bytes;
}

} // namespace kmx
