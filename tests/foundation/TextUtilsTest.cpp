/*
 * Table-driven tests of the kmx text helpers: path joining and trailing-slash removal, delimiter
 * splitting, token taking, ID card and phone number checks, and reading booleans from an INI file.
 * Each case puts its input in the failure message.
 */
#include "TextUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace kmx;

TEST(TextUtils, Paths)
{
    // Backslashes become forward slashes and separators are added between parts, so "C:\a/" and
    // "b" give "C:/a/b".
    EXPECT_EQ(JoinPath("C:\\a/", "b"), "C:/a/b");
    EXPECT_EQ(JoinPath("/opt//kmx\\\\", "data/", "x.ini"), "/opt/kmx/data/x.ini");
    EXPECT_EQ(JoinPath("a\\\\\\\\\\b"), "a/b"); // any run of slashes, not just two or four
    // An empty part adds no separator.
    EXPECT_EQ(JoinPath("a", ""), "a");
    EXPECT_EQ(JoinPath("/", "x"), "/x");
    EXPECT_EQ(JoinPath("/"), "/");
    EXPECT_EQ(JoinPath(std::string("dir"), std::string_view("f")), "dir/f");

    // Only one trailing slash is removed, so "a//" keeps one, and a lone "/" is left as the root.
    const std::pair<const char*, const char*> trailing[] = {{"a/", "a"}, {"a//", "a/"}, {"a\\", "a"},
                                                            {"/", "/"},  {"", ""},      {"a", "a"}};
    for (const auto& [path, expected] : trailing) {
        EXPECT_EQ(ExcludeTrailingSlash(path), expected) << path;
    }
}

TEST(TextUtils, SplitText)
{
    struct Case
    {
        const char* text;
        const char* delimiter;
        bool keepEmpty;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a;;b;", ";", false, {"a", "b"}},
        {"a;;b;", ";", true, {"a", "", "b"}}, // the empty rest after the last ";" is never added
        {";a", ";", true, {"", "a"}},
        {"", ";", true, {}},
        {"a||b|c", "||", false, {"a", "b|c"}},
        {"abc", "", false, {"abc"}},
        {"  x ; y ", ";", false, {"  x ", " y "}}, // pieces are not trimmed
    };
    for (const auto& c : cases) {
        // Each call starts from a non-empty list, which checks that SplitText clears its output
        // first.
        std::vector<std::string> list = {"left over"};
        SplitText(c.text, c.delimiter, list, c.keepEmpty);
        EXPECT_EQ(list, c.pieces) << '"' << c.text << "\" keepEmpty " << c.keepEmpty;
    }
}

TEST(TextUtils, TakeToken)
{
    // The token before the delimiter and the remaining text both come back trimmed. Once the text
    // is empty, further calls return "".
    std::string text = " a , b ,c ";
    EXPECT_EQ(TakeToken(text, ','), "a");
    EXPECT_EQ(text, "b ,c");
    EXPECT_EQ(TakeToken(text, ','), "b");
    EXPECT_EQ(text, "c");
    EXPECT_EQ(TakeToken(text, ','), "c");
    EXPECT_EQ(text, "");
    EXPECT_EQ(TakeToken(text, ','), "");

    // Tabs and CRLF count as whitespace to trim.
    text = "\tkey= value \r\n";
    EXPECT_EQ(TakeToken(text, '='), "key");
    EXPECT_EQ(text, "value");
    // A leading delimiter yields an empty token and is consumed.
    text = ",rest";
    EXPECT_EQ(TakeToken(text, ','), "");
    EXPECT_EQ(text, "rest");
}

TEST(TextUtils, IdCardAndPhone)
{
    // Seventeen digits followed by a check character. Both a digit and x/X pass, so the last
    // character is checked for form, not against a checksum.
    const std::string digits17 = "11010519491231002";
    const std::pair<std::string, bool> cards[] = {
        {digits17 + "x", true},   {digits17 + "X", true},  {digits17 + "Y", false},
        {digits17 + "y", false},  {digits17 + "5", true},  {digits17, false},
        {digits17 + "12", false}, {digits17 + "-", false}, {"", false},
    };
    for (const auto& [text, valid] : cards) {
        EXPECT_EQ(IsIdCardNumber(text), valid) << text;
    }
    // Digits and '-' only. Seven characters pass and six do not; letters and '+' are refused.
    const std::pair<const char*, bool> phones[] = {
        {"1234567", true}, {"010-1234", true}, {"123456", false}, {"0101234a", false}, {"+8613800", false}};
    for (const auto& [text, valid] : phones) {
        EXPECT_EQ(IsPhoneNumber(text), valid) << text;
    }
}

TEST(TextUtils, ReadIniBool)
{
    // The process id in the name keeps parallel test processes from sharing one file.
    const auto path = std::filesystem::temp_directory_path() / ("kmx_ini_" + std::to_string(::getpid()) + ".ini");
    {
        std::ofstream ini(path, std::ios::binary);
        // CRLF line endings, a comment line and a non-ASCII value make sure the reader tolerates
        // real INI content.
        ini << "; comment\r\n[Main]\r\nOne=1\r\nZero=0\r\nTwo= 2 \r\nWordOn=true\r\nWordOff=No\r\nJunk=abc\r\n"
               "Empty=\r\nName=\xb0\xa1\xb1\xb1\r\n[Other]\r\nOne=0\r\n";
    }
    struct Case
    {
        const char* section;
        const char* key;
        bool defaultValue;
        bool expected;
    };
    // " 2 " counts as true after trimming. Junk, empty and missing values fall back to the
    // default. Section and key match ignoring case, and the same key in another section is read
    // separately.
    const Case cases[] = {
        {"Main", "One", false, true},    {"Main", "Zero", true, false},    {"Main", "Two", false, true},
        {"Main", "WordOn", false, true}, {"Main", "WordOff", true, false}, {"Main", "Junk", true, true},
        {"Main", "Junk", false, false},  {"Main", "Empty", true, true},    {"Main", "Missing", true, true},
        {"MAIN", "one", false, true},    {"Other", "One", true, false},    {"Nowhere", "One", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadIniBool(path.string(), c.section, c.key, c.defaultValue), c.expected)
            << c.section << '/' << c.key;
    }
    // Once the file is gone, only the default decides the result.
    std::filesystem::remove(path);
    EXPECT_TRUE(ReadIniBool(path.string(), "Main", "One", true));
    EXPECT_FALSE(ReadIniBool(path.string(), "Main", "One", false));
}
