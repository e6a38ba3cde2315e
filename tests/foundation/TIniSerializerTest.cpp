/*
 * Tests reading and writing one record's properties as keys of a named INI section. LoadFromIni
 * matches section and key names without case and trims values. It reads <<<END blocks into
 * multi-line text, and properties without a key become zero, false or empty. SaveToIni writes its
 * section and keeps comments and other sections of the file.
 */
#include "TIniSerializer.h"
#include "AtomicFile.h"
#include "TCollectionItemEx.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace kmx;

namespace {

enum class Side : int32_t
{
    Sell,
    Buy
};

struct Settings : TCollectionItemEx
{
    KMX_RECORD(Settings)
public:
    // The non-zero initial values show whether a load overwrote each field.
    std::string Host = "old";
    int32_t Port = 9;
    int64_t Big = 9;
    bool Flag = true;
    Side Way = Side::Buy;
    double Rate = 9;
    std::string Note;
};

const TPropertyTable& Settings::StaticProperties()
{
    static const TPropertyTable table{KMX_PROP(Settings, Host), KMX_PROP(Settings, Port), KMX_PROP(Settings, Big),
                                      KMX_PROP(Settings, Flag), KMX_PROP(Settings, Way),  KMX_PROP(Settings, Rate),
                                      KMX_PROP(Settings, Note)};
    return table;
}

struct Empty : TCollectionItemEx
{
    KMX_RECORD(Empty)
};

const TPropertyTable& Empty::StaticProperties()
{
    // An empty table makes LoadFromIni refuse the object.
    static const TPropertyTable table{};
    return table;
}

} // namespace

TEST(TIniSerializer, ReadsEveryKindAndDefaultsWhatIsMissing)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("a.ini").toStdString();
    ASSERT_TRUE(WriteFileAtomically(file, "[S]\nhost= \xc4\xe3\xba\xc3 \nPORT=-42\nBig=0x7fffffffffff\n"
                                          "Flag=yes\nRate=1.25\nNote=<<<END\nline 1\nline 2\nEND\n[T]\nPort=1\n"));
    Settings s;
    ASSERT_TRUE(TIniSerializer::LoadFromIni(file, &s, "s"));
    EXPECT_EQ(s.Host, "\xc4\xe3\xba\xc3") << "keys match case-insensitively, GBK passes through";
    EXPECT_EQ(s.Port, -42);
    // Hexadecimal with a 0x prefix is accepted for 64-bit values.
    EXPECT_EQ(s.Big, 0x7fffffffffffLL);
    EXPECT_TRUE(s.Flag);
    EXPECT_EQ(s.Way, Side::Sell) << "a missing enumeration reads as false";
    EXPECT_EQ(s.Rate, 1.25);
    EXPECT_EQ(s.Note, "line 1\nline 2");

    Settings fromMissing;
    // A missing file is not an error. The load succeeds and every property takes its zero value,
    // not its initializer.
    ASSERT_TRUE(TIniSerializer::LoadFromIni(dir.filePath("none.ini").toStdString(), &fromMissing, "S"));
    EXPECT_EQ(fromMissing.Host, "");
    EXPECT_EQ(fromMissing.Port, 0);
    EXPECT_FALSE(fromMissing.Flag);
    EXPECT_EQ(fromMissing.Rate, 0);

    // ParseInteger trims blanks and reads $ as a hexadecimal prefix ($10 is 16). It returns the
    // given default 0 for a fraction, letters, empty text, a lone sign or a bare 0x.
    const std::pair<std::string, int64_t> numbers[] = {{"12", 12}, {" 7 ", 7}, {"$10", 16}, {"1.5", 0},
                                                       {"x", 0},   {"", 0},    {"-", 0},    {"0x", 0}};
    for (const auto& [text, value] : numbers) {
        EXPECT_EQ(TIniSerializer::ParseInteger(text, 0), value) << text;
    }
}

TEST(TIniSerializer, RefusesBadArguments)
{
    Settings s;
    Empty e;
    std::string error;
    const struct
    {
        std::string file, section;
        TRecord* obj;
        const char* text;
    } cases[] = {{"", "S", &s, "FileName is null"},
                 {"x.ini", "", &s, "Section is null"},
                 {"x.ini", "S", nullptr, "obj is null"},
                 {"x.ini", "S", &e, "the object has no persistent properties"}};
    for (const auto& c : cases) {
        // Each argument check has its own message, and none of the checks reads into s.
        EXPECT_FALSE(TIniSerializer::LoadFromIni(c.file, c.obj, c.section, &error));
        EXPECT_EQ(error, c.text);
    }
    EXPECT_EQ(s.Host, "old") << "nothing was read";
}

TEST(TIniSerializer, SaveRoundTripsAndKeepsOtherSections)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("a.ini").toStdString();
    ASSERT_TRUE(WriteFileAtomically(file, "; note\n[Other]\nKey=1\n"));
    Settings out;
    out.Host = "h";
    out.Rate = 0.1;
    out.Note = " two\r\nlines ";
    // Port, Big, Flag and Way keep their non-zero initializers, so the round trip checks real
    // values and not defaults. Note carries CRLF and blanks at both ends.
    ASSERT_TRUE(TIniSerializer::SaveToIni(file, out, "S"));
    Settings in;
    ASSERT_TRUE(TIniSerializer::LoadFromIni(file, &in, "S"));
    EXPECT_EQ(in.Host, "h");
    EXPECT_EQ(in.Port, 9);
    EXPECT_EQ(in.Big, 9);
    EXPECT_TRUE(in.Flag);
    EXPECT_EQ(in.Way, Side::Buy);
    EXPECT_EQ(in.Rate, 0.1);
    EXPECT_EQ(in.Note, " two\nlines ") << "line breaks are kept as LF, outer blanks stay";
    std::string text;
    ReadWholeFile(file, text);
    EXPECT_NE(text.find("; note"), std::string::npos) << text;
    // [Other] and its key are still adjacent, so the new section did not split them.
    EXPECT_NE(text.find("[Other]\nKey=1"), std::string::npos) << text;
}
