/*
 * Computes MD5 digests incrementally: Update gathers bytes into 64-byte blocks in FBuffer and
 * hands each full block to Transform, which mixes it into the four-word FState. Final appends the
 * padding and the bit length through Update itself, reads the digest out of FState and then resets
 * the object. FLength counts every byte passed to Update, and that count modulo 64 is the number
 * of bytes waiting in FBuffer. Md5Hex and Md5OfFile wrap this for a string or a whole file and
 * turn the digest into hexadecimal with toHex.
 */
#include "Md5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kmx {
namespace {

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShifts[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                             14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                             4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

// n always comes from kShifts, which holds values between 4 and 23, so neither shift reaches 32. A
// shift of 32 would be undefined for a 32-bit value.
uint32_t rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

std::string toHex(const std::array<uint8_t, 16>& digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        hex[2 * i] = digits[digest[i] >> 4];
        hex[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    return hex;
}

} // namespace

Md5::Md5()
{
    Reset();
}

void Md5::Reset()
{
    FState[0] = 0x67452301;
    FState[1] = 0xefcdab89;
    FState[2] = 0x98badcfe;
    FState[3] = 0x10325476;
    FLength = 0;
}

void Md5::Transform(const uint8_t* block)
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        // Message words are read little-endian: the bytes 01 02 03 04 give 0x04030201.
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    }
    uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
    // Four groups of 16 steps run here. Each group has its own mixing function and its own order
    // for picking message words through g, and every step rotates the roles of a, b, c and d.
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t next = b + rotl(a + f + kSines[i] + m[g], kShifts[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
}

void Md5::Update(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Bytes already waiting in FBuffer from earlier calls: after 70 bytes in total, 6 are
    // buffered.
    size_t used = FLength % 64;
    FLength += size;
    if (used != 0) {
        size_t take = std::min(size, 64 - used);
        std::memcpy(FBuffer + used, bytes, take);
        bytes += take;
        size -= take;
        if (used + take < 64) {
            return;
        }
        Transform(FBuffer);
    }
    for (; size >= 64; bytes += 64, size -= 64) {
        Transform(bytes);
    }
    if (size != 0) {
        std::memcpy(FBuffer, bytes, size);
    }
}

std::array<uint8_t, 16> Md5::Final()
{
    // Taken before padding, because the two Update calls below also add to FLength.
    const uint64_t bitLength = FLength * 8;
    static const uint8_t padding[64] = {0x80};
    size_t used = FLength % 64;
    // Pads to 56 bytes modulo 64 so that the 8 length bytes end a block. With 10 bytes used, 46
    // padding bytes plus the length make one block; with 60 used, 60 padding bytes plus the length
    // fill two blocks. The first padding byte is 0x80 and the rest are zero.
    Update(padding, used < 56 ? 56 - used : 120 - used);
    uint8_t lengthBytes[8];
    for (int i = 0; i < 8; ++i) {
        lengthBytes[i] = uint8_t(bitLength >> (8 * i));
    }
    Update(lengthBytes, 8);

    std::array<uint8_t, 16> digest;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[4 * i + j] = uint8_t(FState[i] >> (8 * j));
        }
    }
    // The same object can start a new digest after this, so a second Final call gives the digest
    // of empty input.
    Reset();
    return digest;
}

std::string Md5Hex(std::string_view bytes)
{
    Md5 md5;
    md5.Update(bytes);
    return toHex(md5.Final());
}

bool Md5OfFile(const std::string& fileName, std::string* hexDigest, std::string* errorText)
{
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) {
        if (errorText) {
            *errorText = "cannot open " + fileName;
        }
        return false;
    }
    Md5 md5;
    char buffer[65536];
    size_t got;
    // The loop ends when fread returns 0; ferror below tells a read error apart from the end of
    // the file.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        md5.Update(buffer, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        if (errorText) {
            *errorText = "cannot read " + fileName;
        }
        return false;
    }
    if (hexDigest) {
        *hexDigest = toHex(md5.Final());
    }
    return true;
}

} // namespace kmx
