/*
 * Tests the updater's path builders against tables of inputs. MakeLocalPath must place a
 * destination folder and file name under the program folder, turn backslashes into slashes and
 * merge repeated separators while keeping "." parts. It must refuse parent steps, absolute or
 * drive-letter paths, empty or trailing-separator names, "." and control characters, and on
 * refusal leave the output untouched and give an error text. MakeRemotePath joins server paths
 * with the same slash fixing and refuses empty names and control characters.
 */
#include "UpdatePaths.h"

#include <gtest/gtest.h>

using namespace kmx;

TEST(LocalPath, StaysInsideTheProgramFolderOrIsRefused)
{
    struct Case
    {
        const char* desPath;
        const char* fileName;
        const char* expected; // nullptr: refused
    } cases[] = {
        {"", "kmxpro", "/opt/kmx/kmxpro"},
        {"data\\lang", "English.lng", "/opt/kmx/data/lang/English.lng"},
        {"data\\\\lang//", "English.lng", "/opt/kmx/data/lang/English.lng"},
        {"data/./lang", "a.txt", "/opt/kmx/data/./lang/a.txt"},
        {"", "sub\\a.txt", "/opt/kmx/sub/a.txt"},
        {"..", "kmxpro", nullptr},
        {"data\\..\\..", "x", nullptr},
        {"", "..\\x", nullptr},
        {"", "..", nullptr},
        {"\\", "x", nullptr},
        {"/etc", "passwd", nullptr},
        {"", "/etc/passwd", nullptr},
        {"C:\\Windows", "x", nullptr},
        {"d:", "x", nullptr},
        {"", "c:x", nullptr},
        {"data", "", nullptr},
        {"data", "sub\\", nullptr},
        {"data", ".", nullptr},
        {"", "a\nb", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("DesPath \"") + c.desPath + "\" FileName \"" + c.fileName + "\"");
        // Seeded so each refused case can prove that MakeLocalPath left the output as it was.
        std::string local = "unchanged";
        std::string error;
        bool ok = MakeLocalPath("/opt/kmx/", c.desPath, c.fileName, &local, &error);
        if (c.expected) {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(local, c.expected);
        } else {
            EXPECT_FALSE(ok) << local;
            EXPECT_EQ(local, "unchanged");
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(RemotePath, JoinsAndFixesSlashesAndRefusesControlCharacters)
{
    struct Case
    {
        const char* sourcePath;
        const char* fileName;
        const char* expected;
    } cases[] = {
        {"\\release\\data", "a.txt", "/release/data/a.txt"},
        {"/release//data\\\\", "a.txt", "/release/data/a.txt"},
        {"", "kmxpro", "/kmxpro"},
        {"release", "kmxpro", "release/kmxpro"},
        {"release", "", nullptr},
        {"release", "a\r\nDELE kmxpro", nullptr},
    };
    for (const Case& c : cases) {
        std::string remote;
        bool ok = MakeRemotePath(c.sourcePath, c.fileName, &remote);
        // Checks both directions: an expected path must be accepted and a nullptr case must be
        // refused.
        EXPECT_EQ(ok, c.expected != nullptr) << c.sourcePath << " + " << c.fileName;
        if (ok && c.expected) {
            EXPECT_EQ(remote, c.expected);
        }
    }
    // The one-argument form fixes the slashes of a single path and refuses an empty one.
    std::string remote;
    EXPECT_TRUE(MakeRemotePath("\\lists\\client.lst", &remote));
    EXPECT_EQ(remote, "/lists/client.lst");
    EXPECT_FALSE(MakeRemotePath("", &remote));
}
