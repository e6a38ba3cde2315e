// The dealer's tools kmxprofile and kmxlang, run as programs from the installation folder, and the
// conversions they are made of.
#include "AtomicFile.h"
#include "GbkText.h"
#include "LanguageTable.h"
#include "ProfileDescription.h"
#include "TResItem.h"
#include "TSYSResources.h"
#include "TSerializer.h"
#include "TSoftDistribution.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>

using namespace kmx;

namespace {

// The source tree root: KMX_SOURCE_DIR if set, otherwise three levels above this file's
// compile-time path, from the file to tests/foundation, then to tests, then to the root.
std::filesystem::path sourceDir()
{
    const QByteArray env = qgetenv("KMX_SOURCE_DIR");
    if (!env.isEmpty()) {
        return env.toStdString();
    }
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

// The installation folder: KMX_BIN_DIR, or "bin" beside the folder of the test program.
std::filesystem::path binDir()
{
    const QByteArray env = qgetenv("KMX_BIN_DIR");
    if (!env.isEmpty()) {
        return env.toStdString();
    }
    // Reading /proc/self/exe ties this fallback to Linux.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
}

// Runs a tool; its exit code, -1 when it could not be run.
int runTool(const char* tool, const QStringList& args, QString* output = nullptr)
{
    QProcess process;
    // Merged channels put stdout and stderr in one captured output for failure messages.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QString::fromStdString((binDir() / tool).string()), args);
    // A tool that does not start, or runs longer than 60 seconds, gives -1.
    if (!process.waitForStarted() || !process.waitForFinished(60000)) {
        return -1;
    }
    if (output) {
        *output = QString::fromUtf8(process.readAll());
    }
    // A crash also gives -1 instead of its exit code.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Skips the test instead of failing it when the tool has not been built into the installation
// folder.
#define REQUIRE_TOOL(tool)                                                                                             \
    if (!std::filesystem::exists(binDir() / tool)) {                                                                   \
        GTEST_SKIP() << tool << " is not built in " << binDir();                                                       \
    }

// Encodes one language entry; joined results of entry() are written out as whole .lng files below.
std::string entry(std::string classId, std::string resId, std::string text)
{
    TResItem item;
    item.ClassId = std::move(classId);
    item.ResID = std::move(resId);
    item.Resource = std::move(text);
    std::string bytes;
    TSerializer::Encode(item, bytes);
    return bytes;
}

// A read failure is ignored and gives empty content.
std::string readFile(const QString& path)
{
    std::string content;
    ReadWholeFile(path.toStdString(), content);
    return content;
}

} // namespace

TEST(DealerTools, DemoProfileBuildsAndLoadsBackWithEveryFieldAndBothPictures)
{
    REQUIRE_TOOL("kmxprofile");
    const std::filesystem::path description = sourceDir() / "data" / "demo-profile.ini";
    TSoftDistribution expected;
    std::string error;
    // The description is also parsed in-process, giving the expected values to compare with what
    // the tool built.
    ASSERT_TRUE(LoadProfileDescription(description.string(), expected, &error)) << error;

    QTemporaryDir dir;
    const QString built = dir.filePath("Distribution.dst");
    QString output;
    ASSERT_EQ(runTool("kmxprofile", {"build", QString::fromStdString(description.string()), built}, &output), 0)
        << output.toStdString();
    TSoftDistribution loaded;
    ASSERT_TRUE(loaded.LoadFromFile(built.toStdString(), &error)) << error;
    // Every property in wire order is compared as text, so a field the tool drops or alters fails
    // with its name.
    for (const auto& prop : TSoftDistribution::StaticProperties().WireOrder()) {
        EXPECT_EQ(loaded.GetPropAsText(prop.name), expected.GetPropAsText(prop.name)) << prop.name;
    }
    EXPECT_EQ(GbkToQString(loaded.SoftName), QStringLiteral("卡美萨交易终端"));
    EXPECT_EQ(loaded.TradeHost, "127.0.0.1");
    EXPECT_EQ(loaded.TradePort, 4791);
    EXPECT_EQ(loaded.TickPort5, 4792);
    EXPECT_EQ(loaded.DataPort, 4793);
    // The soft title picture is checked against the raw bytes of the PNG file; the company picture
    // only against what the in-process loader read.
    EXPECT_EQ(loaded.SoftTitleImageData, QByteArray::fromStdString(readFile(QString::fromStdString(
                                             (sourceDir() / "data/demo-soft-title.png").string()))));
    EXPECT_EQ(loaded.CompTitleImageData, expected.CompTitleImageData);
    EXPECT_FALSE(loaded.SoftTitleImage.isNull());
    EXPECT_EQ(loaded.CompTitleImage, expected.CompTitleImage);

    // The build ships the same profile; a dump and a rebuild give the same bytes again.
    if (std::filesystem::exists(binDir() / "Distribution.dst")) {
        // The copy in the installation folder must match the fresh build byte for byte.
        EXPECT_EQ(readFile(QString::fromStdString((binDir() / "Distribution.dst").string())), readFile(built));
    }
    ASSERT_EQ(runTool("kmxprofile", {"dump", built, dir.filePath("dumped.ini")}, &output), 0) << output.toStdString();
    ASSERT_EQ(runTool("kmxprofile", {"build", dir.filePath("dumped.ini"), dir.filePath("again.dst")}, &output), 0)
        << output.toStdString();
    // A dump followed by a rebuild must reproduce the bytes, so the dumped description loses
    // nothing.
    EXPECT_EQ(readFile(dir.filePath("again.dst")), readFile(built));
}

TEST(DealerTools, KmxprofileReportsBadInput)
{
    REQUIRE_TOOL("kmxprofile");
    QTemporaryDir dir;
    // The description names a picture file that does not exist.
    ASSERT_TRUE(WriteFileAtomically(dir.filePath("bad.ini").toStdString(), "[Pictures]\nSoftTitleImage=none.png\n"));
    // A profile file cut to six bytes.
    ASSERT_TRUE(WriteFileAtomically(dir.filePath("cut.dst").toStdString(), "\x10\x00\x00\x00ab"));
    QString output;
    // Bad input files exit with 1, and an unknown or missing command exits with 2, each with some
    // message.
    const struct
    {
        QStringList args;
        int code;
    } cases[] = {
        {{"build", dir.filePath("missing.ini"), dir.filePath("x.dst")}, 1},
        {{"build", dir.filePath("bad.ini"), dir.filePath("x.dst")}, 1},
        {{"dump", dir.filePath("cut.dst"), dir.filePath("x.ini")}, 1},
        {{"unknown", "a", "b"}, 2},
        {{}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runTool("kmxprofile", c.args, &output), c.code) << c.args.join(' ').toStdString();
        EXPECT_FALSE(output.isEmpty());
    }
    // None of the failed builds leaves x.dst behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("x.dst")));
}

TEST(DealerTools, LanguageFileRoundTripsThroughKmxlangByteForByte)
{
    REQUIRE_TOOL("kmxlang");
    // The entries cover a tab, quotes, CR LF, a backslash, trailing spaces, an empty entry, a cut
    // last character and odd bytes, and the table must carry each of them back unchanged.
    std::string lng = entry("", "Sell", Utf8ToGbk("卖出")) + entry("frmLogin", "Caption", Utf8ToGbk("登录 \t\"x\"")) +
                      entry("", "10002", Utf8ToGbk("第一行\r\n第二行 \\ 末尾 ")) + entry("", "", "") +
                      entry("frmMain", "lblCut", std::string("\xb0\xa1\x81", 3)) + // a cut last character
                      entry("frmMain", "lblOdd", std::string("A\x80@\xff", 4));
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFileAtomically(dir.filePath("English.lng").toStdString(), lng));
    QString output;
    ASSERT_EQ(runTool("kmxlang", {"totable", dir.filePath("English.lng"), dir.filePath("English.tsv")}, &output), 0)
        << output.toStdString();
    const std::string table = readFile(dir.filePath("English.tsv"));
    // The table starts with a header row; an empty ClassId leaves the line starting with a tab.
    EXPECT_EQ(table.substr(0, table.find('\n', 30) + 1), "ClassId\tResID\tResource\n\tSell\t卖出\n");
    EXPECT_NE(table.find("frmLogin\tCaption\t登录 \\t\"x\"\n"), std::string::npos) << table;
    EXPECT_NE(table.find("第一行\\r\\n第二行 \\\\ 末尾 \n"), std::string::npos) << table;
    // Bytes that do not form a whole character are written as \x escapes of each byte in hex.
    EXPECT_NE(table.find("lblCut\t\\xB0\\xA1\\x81\n"), std::string::npos) << table;

    ASSERT_EQ(runTool("kmxlang", {"fromtable", dir.filePath("English.tsv"), dir.filePath("again.lng")}, &output), 0)
        << output.toStdString();
    // Converting back must give the original .lng bytes exactly.
    EXPECT_EQ(readFile(dir.filePath("again.lng")), lng);
}

TEST(DealerTools, TableToLanguageFileAcceptsEditorHabitsAndRefusesBrokenLines)
{
    std::string lng;
    std::string error;
    // CR LF line ends and blank lines are accepted, no header row is needed, and \x41 decodes to
    // A.
    ASSERT_TRUE(TableToLanguageFile("\tBuy\t买入\r\n\nfrm\tbtn\t\\x41b\n", lng, &error)) << error;
    EXPECT_EQ(lng, entry("", "Buy", Utf8ToGbk("买入")) + entry("frm", "btn", "Ab"));

    // Errors name the line counted from 1, with a header counted as a line; a backslash must be
    // followed by a known escape letter or by \x and two hex digits.
    const std::pair<const char*, const char*> bad[] = {
        {"a\tb\n", "line 1: not three tab-separated fields"},
        {"ClassId\tResID\tResource\na\tb\tc\td\n", "line 2: not three tab-separated fields"},
        {"a\tb\tc\\q\n", "line 1: bad escape"},
        {"a\tb\tc\\x4\n", "line 1: bad escape"},
        {"a\tb\tc\\\n", "line 1: bad escape"},
    };
    for (const auto& [table, text] : bad) {
        EXPECT_FALSE(TableToLanguageFile(table, lng, &error)) << table;
        EXPECT_EQ(error, text);
    }

    std::string partial;
    // Two trailing bytes that do not decode as an entry make the conversion fail after the whole
    // entry before them.
    EXPECT_FALSE(LanguageFileToTable(entry("", "a", "b") + "\x05\x00", partial, &error));
    EXPECT_EQ(partial, "ClassId\tResID\tResource\n\ta\tb\n") << "entries before the fault are kept";
}

TEST(DealerTools, ShippedLanguageTablesTranslateBuiltInTextsOnly)
{
    const struct
    {
        const char* table;
        const char* live;
        const char* margin;
    } cases[] = {
        {"English.tsv", "Live account", "Insufficient margin; the trade failed."},
        {"Traditional.tsv", "真實帳戶", "交易保證金不足，交易失敗."},
    };
    // A default-constructed TSYSResources holds the built-in texts, and each loaded table must
    // match their count.
    const TSYSResources builtIn;
    for (const auto& c : cases) {
        std::string table;
        ASSERT_TRUE(ReadWholeFile((sourceDir() / "data" / c.table).string(), table)) << c.table;
        std::string lng;
        std::string error;
        ASSERT_TRUE(TableToLanguageFile(table, lng, &error)) << c.table << ": " << error;

        TSYSResources res;
        ASSERT_TRUE(res.LoadFromStream(lng)) << c.table;
        EXPECT_EQ(res.Count(), builtIn.Count()) << c.table << ": every key of the table is a built-in key";
        EXPECT_EQ(GbkToUtf8(res.GetResText("", "LIVE", "x")), c.live);
        EXPECT_EQ(GbkToUtf8(res.GetMessageText(30008, "x")), c.margin);
        // A message number with no entry comes back as its number in text, not as the default
        // passed in.
        EXPECT_EQ(res.GetMessageText(60009, "x"), "60009");
    }
}
