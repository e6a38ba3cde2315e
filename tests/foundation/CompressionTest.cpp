/*
 * Checks CompressStream and DecompressStream, which pack a string in place as a four-byte
 * little-endian uncompressed length followed by a zlib stream, and unpack it again. The tests
 * cover round trips at levels 0 to 3, the result for empty input, the layout of the length field,
 * and the refusal of malformed input. A failed decompress must leave the string untouched and fill
 * the error text.
 */
#include "Compression.h"

#include <gtest/gtest.h>

#include <random>

using namespace kmx;

TEST(Compression, RoundTripKeepsEveryByte)
{
    // A fixed seed gives the same data on every run.
    std::mt19937 rng(7);
    // 70000 is above 65535, so its length field needs the third byte.
    for (size_t size : {size_t{1}, size_t{100}, size_t{70000}}) {
        std::string original(size, '\0');
        for (auto& c : original) {
            c = static_cast<char>(rng() % 16); // compressible but not trivial
        }
        for (int level : {0, 1, 2, 3}) {
            std::string data = original;
            double ratio = CompressStream(data, level);
            EXPECT_GT(ratio, 0);
            ASSERT_TRUE(DecompressStream(data)) << "size " << size << " level " << level;
            EXPECT_EQ(data, original);
        }
    }
}

TEST(Compression, EmptyStreamIsLeftAloneWithMinusOne)
{
    std::string data;
    EXPECT_EQ(CompressStream(data), -1);
    EXPECT_TRUE(data.empty());
}

TEST(Compression, LengthFieldIsLittleEndianUncompressedSize)
{
    std::string data(300, 'x');
    CompressStream(data);
    ASSERT_GE(data.size(), 4u);
    // 300 is 0x012C, so the field reads 2C 01 00 00, least significant byte first.
    EXPECT_EQ(static_cast<unsigned char>(data[0]), 300 & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(data[1]), 300 >> 8);
    EXPECT_EQ(data[2], 0);
    EXPECT_EQ(data[3], 0);
}

TEST(Compression, RejectsWhatIsNotTheCompressedForm)
{
    std::string good(1000, 'a');
    CompressStream(good);

    struct Case
    {
        const char* what;
        std::string bytes;
    };
    std::string lengthTooSmall = good;
    // The stated length is 999, but the body inflates to 1000 bytes, so decompression must notice
    // the extra byte.
    lengthTooSmall[0] = static_cast<char>(999 & 0xFF);
    lengthTooSmall[1] = static_cast<char>(999 >> 8);
    std::string lengthTooLarge = good;
    // Only the low byte changes, because 1000 (0x3E8) and 1001 (0x3E9) share the high byte.
    lengthTooLarge[0] = static_cast<char>(1001 & 0xFF);
    std::string huge = good;
    huge[3] = static_cast<char>(0x7F); // about 2 GiB stated
    std::string truncated = good.substr(0, good.size() - 3);
    // The length field states 16 bytes, but the body is plain text.
    std::string garbage = std::string("\x10\x00\x00\x00", 4) + "not a zlib stream";

    const Case cases[] = {
        {"shorter than the length field", std::string("\x01\x00", 2)},
        {"inflates to more than stated", lengthTooSmall},
        {"inflates to less than stated", lengthTooLarge},
        {"stated length above the cap", huge},
        {"truncated zlib stream", truncated},
        {"not zlib at all", garbage},
    };
    for (const auto& c : cases) {
        std::string data = c.bytes;
        std::string error;
        EXPECT_FALSE(DecompressStream(data, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(data, c.bytes) << c.what << ": a failed decompress leaves the stream unchanged";
    }
}

TEST(Compression, StatedLengthBeyondWhatTheBodyCanHoldIsRefused)
{
    // 10 bytes of body cannot inflate to 1 MiB, whatever they hold.
    std::string data = std::string("\x00\x00\x10\x00", 4) + std::string(10, '\x78');
    std::string error;
    EXPECT_FALSE(DecompressStream(data, &error));
    // The refusal text contains "too large", which tells it apart from a zlib error.
    EXPECT_NE(error.find("too large"), std::string::npos);

    // The highest real ratio still passes: a long run of one byte.
    std::string run(4 * 1024 * 1024, 'z');
    std::string packed = run;
    // This run must still decompress, so the limit on stated length against body size leaves room
    // for real data.
    CompressStream(packed, 3);
    ASSERT_TRUE(DecompressStream(packed));
    EXPECT_EQ(packed, run);
}
