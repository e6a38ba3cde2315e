// The raw-data file of the formula engine: written, reloaded, and refused when damaged.
#include "TGS.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using kmx::TGS;

namespace {

namespace fs = std::filesystem;

// A comment line, an output and an assignment separated by CRLF; the stored text length counts
// every one of these bytes.
const char* const kProgram = "* 测试\r\nM:MA(CLOSE,2);\r\nX:=CLOSE*2";

// The six test series of the formula editor's compile button.
void FeedSix(TGS& g)
{
    const double close[] = {0.191, 0.382, 0.5, 0.618, 0.809, 1.0};
    const double vol[] = {100, 101, 102, 103, 104, 105};
    const double date[] = {20120101, 20120101, 20120102, 20120103, 20120104, 20120105};
    const double time[] = {1010, 1011, 1012, 1013, 1014, 1015};
    // Mixed-case names are read back below as lower-case ones.
    g.SetSeriesData("Close", close, 6);
    g.SetSeriesData("VOL", vol, 6);
    g.SetSeriesData("Date", date, 6);
    g.SetSeriesData("Time", time, 6);
}

class RawDataFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own directory, named from the process id and the test name and
        // removed in TearDown, so concurrent runs never share a file.
        dir =
            fs::temp_directory_path() / ("kmx-rawdata-" + std::to_string(::getpid()) + "-" +
                                         std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir);
        file = (dir / "XAUUSD_60.bin").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string ReadAll() const
    {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void WriteAll(const std::string& bytes) const
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // An engine with a program and data of its own, to see that a refused file changes nothing.
    static void ExpectUntouched(TGS& g)
    {
        EXPECT_EQ(g.BarCount(), 3);
        EXPECT_EQ(g.PrevClose, 7.5);
        ASSERT_NE(g.FindSeries("y"), nullptr);
        EXPECT_EQ(g.GetSourceText(), "Y:CLOSE+1");
    }
    static void MakeOther(TGS& g)
    {
        const double close[] = {1, 2, 3};
        g.SetSeriesData("close", close, 3);
        // A distinct PrevClose, bar count and program let ExpectUntouched detect any partial load.
        g.PrevClose = 7.5;
        ASSERT_TRUE(g.CompileText("Y:CLOSE+1"));
    }

    fs::path dir;
    std::string file;
};

TEST_F(RawDataFile, ReloadGivesTheSameSeriesTextAndPreviousClose)
{
    TGS saved;
    FeedSix(saved);
    saved.PrevClose = 0.25;
    ASSERT_TRUE(saved.CompileText(kProgram));
    // The layout checked below is: 9 magic bytes, a 4-byte text length and the text, a 4-byte
    // series count, then for each series a 4-byte name length, the name, a 4-byte value count and
    // 8-byte values, and finally an optional 8-byte previous close.
    ASSERT_TRUE(saved.SaveCompiled(file));

    const std::string bytes = ReadAll();
    ASSERT_GE(bytes.size(), 13u);
    EXPECT_EQ(bytes.substr(0, 9), "MOXRIVANT");
    // Only the low byte is compared, since this program is shorter than 256 bytes.
    EXPECT_EQ(static_cast<unsigned char>(bytes[9]), std::string(kProgram).size()) << "length little-endian";
    EXPECT_EQ(bytes.size(), 9 + 4 + std::string(kProgram).size() + 4 + 4 * (4 + 4) + 5 + 3 + 4 + 4 + 4 * 6 * 8 + 8);

    TGS loaded;
    ASSERT_TRUE(loaded.LoadCompiled(file));
    EXPECT_EQ(loaded.BarCount(), 6);
    EXPECT_EQ(loaded.PrevClose, 0.25);
    EXPECT_EQ(loaded.GetSourceText(), kProgram) << "Chinese text kept as UTF-8";
    EXPECT_TRUE(loaded.ErrorText.empty());
    for (const char* name : {"close", "vol", "date", "time"}) {
        ASSERT_NE(loaded.FindSeries(name), nullptr) << name;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(loaded.FindSeries(name)->Values()[i], saved.FindSeries(name)->Values()[i]);
        }
    }
    // Loading also runs the stored program, so M exists: (0.809+1.0)/2 = 0.9045 at bar 5.
    ASSERT_NE(loaded.FindSeries("m"), nullptr) << "the stored program ran";
    EXPECT_NEAR(loaded.FindSeries("m")->Values()[5], 0.9045, 1e-12);

    // Without the trailing previous close the engine keeps its own.
    WriteAll(bytes.substr(0, bytes.size() - 8));
    TGS older;
    older.PrevClose = 3;
    ASSERT_TRUE(older.LoadCompiled(file));
    EXPECT_EQ(older.PrevClose, 3);
    EXPECT_EQ(older.BarCount(), 6);

    // The magic is compared ignoring case.
    WriteAll("moxrivant" + bytes.substr(9));
    TGS lower;
    EXPECT_TRUE(lower.LoadCompiled(file));
}

// With no input series, SaveCompiled fails, fills the error text and creates no file.
TEST_F(RawDataFile, NothingToSaveWithoutInputSeries)
{
    TGS g;
    std::string error;
    EXPECT_FALSE(g.SaveCompiled(file, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(RawDataFile, DamagedFilesAreRefusedWithTheEngineUnchanged)
{
    TGS source;
    FeedSix(source);
    ASSERT_TRUE(source.CompileText(kProgram));
    ASSERT_TRUE(source.SaveCompiled(file));
    const std::string good = ReadAll();
    // Offset of the series count: 9 magic bytes, then 4 length bytes, then the text.
    const size_t textEnd = 13 + std::string(kProgram).size();

    // Writes a 32-bit value at `at` in little-endian order, so 0xFFFFFFFF placed in a length field
    // reads as -1 when signed.
    auto withInt = [&good](size_t at, uint32_t value) {
        std::string bytes = good;
        for (int k = 0; k < 4; ++k) {
            bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
        }
        return bytes;
    };
    struct Case
    {
        const char* Name;
        std::string Bytes;
    };
    // textEnd+4 is the first series' name length, and textEnd+4+4+5 is its value count, past the
    // 5-byte name close. A count of 5 series against the 4 stored, or 7 values against the 6
    // stored, runs past the end of the file.
    const Case cases[] = {
        {"empty", ""},
        {"magic only, cut", good.substr(0, 5)},
        {"wrong magic", "MOXRIVANX" + good.substr(9)},
        {"cut in the text", good.substr(0, 20)},
        {"cut in the series count", good.substr(0, textEnd + 2)},
        {"cut in the values", good.substr(0, good.size() - 20)},
        {"text length negative", withInt(9, 0xFFFFFFFFu)},
        {"text length beyond the file", withInt(9, 1000000)},
        {"series count negative", withInt(textEnd, 0x80000000u)},
        {"series count beyond the file", withInt(textEnd, 5)},
        {"name length beyond 2000", withInt(textEnd + 4, 2001)},
        {"value count beyond the file", withInt(textEnd + 4 + 4 + 5, 7)},
        {"value count negative", withInt(textEnd + 4 + 4 + 5, 0xFFFFFFF0u)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(c.Bytes);
        TGS g;
        // Every damaged copy is loaded into an engine that already holds data and a program. The
        // load must fail with an error text and leave that engine exactly as it was.
        MakeOther(g);
        std::string error;
        EXPECT_FALSE(g.LoadCompiled(file, &error));
        EXPECT_FALSE(error.empty());
        ExpectUntouched(g);
    }
    TGS g;
    MakeOther(g);
    // A file that does not exist fails the same way and changes nothing either.
    EXPECT_FALSE(g.LoadCompiled((dir / "absent.bin").string()));
    ExpectUntouched(g);
}

} // namespace
