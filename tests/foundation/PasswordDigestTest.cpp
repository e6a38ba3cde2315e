/*
 * Checks the MD5 code against fixed digests, both in one call and fed in seven-byte pieces. It
 * also checks the file variant against the in-memory one, and the password digest built on MD5:
 * the password is trimmed, its ASCII letters are upper-cased, and the first 16 hex characters are
 * kept.
 */
#include "PasswordDigest.h"
#include "Md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace kmx;

TEST(Md5, KnownVectors)
{
    struct Case
    {
        std::string input;
        const char* digest;
    };
    // The cases cover empty input, short single-block inputs, and inputs of 56, 62 and 80 bytes
    // that need a second 64-byte block for padding and length.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Md5Hex(c.input), c.digest) << '"' << c.input << '"';

        // The same bytes fed in uneven pieces give the same digest.
        Md5 md5;
        // Steps of 7 do not divide 64, so pieces straddle block boundaries; e.g. the piece
        // starting at 63 covers bytes 63 to 69. Empty input runs the loop zero times and finalises
        // nothing.
        for (size_t at = 0; at < c.input.size(); at += 7) {
            md5.Update(std::string_view(c.input).substr(at, 7));
        }
        const auto digest = md5.Final();
        char hex[33];
        for (size_t i = 0; i < 16; ++i) {
            // Each of the 16 bytes becomes two lowercase hex digits. Size 3 leaves room for the
            // terminating zero, and the last write puts that zero in hex[32].
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        }
        EXPECT_EQ(std::string(hex), c.digest) << "in pieces: \"" << c.input << '"';
    }
}

TEST(Md5, OfFileMatchesContentAndReportsMissingFile)
{
    const auto path = std::filesystem::temp_directory_path() / ("kmx_md5_" + std::to_string(::getpid()));
    const std::string content(200000, 'k');
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
    std::string hex, error;
    EXPECT_TRUE(Md5OfFile(path.string(), &hex, &error));
    // The file reader is checked against Md5Hex of the same bytes, not against a fixed vector.
    EXPECT_EQ(hex, Md5Hex(content));
    std::filesystem::remove(path);
    // After removal the same path must fail and fill error.
    EXPECT_FALSE(Md5OfFile(path.string(), &hex, &error));
    EXPECT_FALSE(error.empty());
}

TEST(PasswordDigest, IsFirstHalfOfTrimmedUpperCaseMd5)
{
    // MD5("SECRET") = 44c7be48226ebad5dca8216674cad62b
    for (const char* password : {"SECRET", "secret", "  Secret\t", "\r\nsEcReT \x01"}) {
        // Trimming strips leading and trailing whitespace and the control byte 0x01 before
        // upper-casing, so all four inputs give the digest of SECRET.
        EXPECT_EQ(PasswordDigest(password), "44b3d9ed3dceaa8f") << password;
    }
    // Bytes above ASCII (GBK) are left alone; only ASCII letters are upper-cased.
    EXPECT_EQ(PasswordDigest("\xb0\xa1pass"), "858252f39a6a035a");
    // Inner blanks belong to the password.
    EXPECT_NE(PasswordDigest("se cret"), PasswordDigest("secret"));
}
