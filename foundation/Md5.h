#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kmx {

// Incremental MD5 digest (RFC 1321). Feed bytes with Update in any number of pieces, then take the
// 16-byte digest once with Final; the object can be reused after Reset.
class Md5
{
public:
    Md5();
    void Reset();
    void Update(const void* data, size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    std::array<uint8_t, 16> Final();

private:
    void Transform(const uint8_t* block);

    uint32_t FState[4];
    uint64_t FLength; // bytes seen so far
    uint8_t FBuffer[64];
};

// The 32 lower-case hexadecimal digits of the MD5 digest of the bytes.
std::string Md5Hex(std::string_view bytes);

// The 32 lower-case hexadecimal digits of the MD5 digest of a file's content; false with an error
// text when the file cannot be read.
bool Md5OfFile(const std::string& fileName, std::string* hexDigest, std::string* errorText = nullptr);

} // namespace kmx
