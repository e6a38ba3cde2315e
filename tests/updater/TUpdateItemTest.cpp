/*
 * Checks the binary form of update items and lists. Each string field is written as a 4-byte
 * length followed by its bytes, and each integer as 4 bytes, in the alphabetical order of the
 * field names. A list that meets a record it cannot decode stops there but keeps the whole records
 * before it. Writing to a buffer refuses a list longer than kMaxWriteCount items. The helpers
 * build the expected bytes in host byte order.
 */
#include "TUpdateItem.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kmx;

namespace {

// Writes the length in host byte order, then the bytes, so text("") is only the 4-byte zero
// length.
std::string text(const std::string& s)
{
    int32_t n = static_cast<int32_t>(s.size());
    std::string out(reinterpret_cast<const char*>(&n), 4);
    return out + s;
}

std::string int32(int32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

} // namespace

TEST(TUpdateItem, EncodesInTheOrderOfItsSortedNames)
{
    TUpdateItem item;
    item.FileName = "kmxpro";
    item.SourcePath = "\\release";
    item.DesPath = "";
    item.FileSize = 1234;
    item.CheckSum = "0123456789abcdef0123456789abcdef";
    item.NeedRestart = 1;
    item.Version = "1.0.0.1";
    std::string bytes;
    ASSERT_TRUE(item.WriteToStream(bytes));
    // CheckSum, DesPath, FileName, FileSize, NeedRestart, SourcePath, Version.
    EXPECT_EQ(bytes, text(item.CheckSum) + text("") + text("kmxpro") + int32(1234) + int32(1) + text("\\release") +
                         text("1.0.0.1"));
}

TEST(TUpdateItems, ARecordThatFailsToDecodeEndsTheList)
{
    TUpdateItems list;
    for (const char* name : {"a", "b"}) {
        list.Add()->FileName = name;
    }
    std::string bytes = list.WriteAll();
    // A third record whose CheckSum claims more bytes than there are.
    bytes += int32(1000) + "abc";
    TUpdateItems read;
    EXPECT_FALSE(read.LoadFromStream(bytes));
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.Items(1)->FileName, "b");
}

TEST(TUpdateItems, WritingToABufferFailsAtOnceAboveTenThousandItems)
{
    TUpdateItems list;
    for (int i = 0; i < TUpdateItems::kMaxWriteCount; ++i) {
        list.Add();
    }
    std::string buffer(1024 * 1024, '\0');
    // It is preset to 99 so the later check proves that a refused write resets it to 0.
    size_t written = 99;
    EXPECT_TRUE(list.WriteToBuf(buffer.data(), buffer.size(), written));
    list.Add();
    EXPECT_FALSE(list.WriteToBuf(buffer.data(), buffer.size(), written));
    EXPECT_EQ(written, 0u);
}
