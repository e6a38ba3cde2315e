/*
 * Checks GBK conversion to and from QString and UTF-8 in both directions, that characters outside
 * GBK still round-trip, and that a lone lead byte at the end is dropped.
 */
#include "GbkText.h"

#include <gtest/gtest.h>

using namespace kmx;

TEST(GbkText, ConvertsBothWaysByteForByte)
{
    const std::string gbk = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4 A1"; // "简体中文 A1"
    EXPECT_EQ(GbkToQString(gbk), QStringLiteral("简体中文 A1"));
    EXPECT_EQ(QStringToGbk(QStringLiteral("简体中文 A1")), gbk);
    EXPECT_EQ(Utf8ToGbk("简体中文 A1"), gbk);
    EXPECT_EQ(GbkToUtf8(gbk), "简体中文 A1");
    // A character outside GBK survives in GB18030's four-byte form.
    EXPECT_EQ(GbkToQString(QStringToGbk(QStringLiteral("€😀"))), QStringLiteral("€😀"));
    EXPECT_EQ(GbkToQString(std::string("A\x81", 2)), QStringLiteral("A")) << "a cut character at the end is dropped";
}
