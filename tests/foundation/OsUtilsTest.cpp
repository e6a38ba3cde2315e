/*
 * Exercises the operating-system helpers: turning typed text into a web address or refusing it,
 * ignoring sound files that are not there, reading a version block embedded in an executable, and
 * stopping a process by its name. Temporary files carry the test's process id in their names, so
 * runs of the binary in parallel do not collide. Each case removes what it created.
 */
#include "OsUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace kmx;

namespace {

std::filesystem::path tempPath(const std::string& name)
{
    // Appending the pid keeps files of concurrent test processes apart; e.g. name kmx_x in process
    // 4321 becomes <temp>/kmx_x_4321.
    return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    // Binary mode writes embedded zero bytes unchanged, which the version cases rely on. The
    // stream closes when out leaves scope, before the caller reads the file.
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

} // namespace

TEST(OsUtils, WebAddresses)
{
    struct Case
    {
        const char* text;
        const char* url; // nullptr: refused
    };
    const Case cases[] = {
        {"www.example.com", "http://www.example.com"},
        {"  https://pay.example.com/a?b=1 ", "https://pay.example.com/a?b=1"},
        {"HTTP://Example.com/x", "http://example.com/x"},
        {"www.example.com/http-help", "http://www.example.com/http-help"},
        {"file:///etc/passwd", nullptr},
        {"/usr/bin/xterm", nullptr},
        {"ftp://example.com/http", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        std::string url;
        // Only the return value decides acceptance. url is compared only for accepted texts,
        // because nothing is asserted about it after a refusal.
        EXPECT_EQ(MakeWebUrl(c.text, &url), c.url != nullptr) << c.text;
        if (c.url) {
            EXPECT_EQ(url, c.url);
        }
    }
    // OpenUrl is expected to refuse a file: address as well, so this call opens nothing.
    EXPECT_FALSE(OpenUrl("file:///etc/passwd"));
}

TEST(OsUtils, PlaySoundFileIgnoresMissingFile)
{
    // A path that does not exist and an empty name both make PlaySoundFile report false instead of
    // playing.
    EXPECT_FALSE(PlaySoundFile(tempPath("kmx_no_such.wav").string()));
    EXPECT_FALSE(PlaySoundFile(""));
}

TEST(OsUtils, FileVersion)
{
    int major = -9, minor = -9, release = -9, build = -9;
    // /proc/self/exe is the running test binary, whose embedded version must equal the
    // KMX_VERSION_* macros joined with dots. The out-parameters start at -9, so a value left
    // unwritten would show.
    const std::string own = GetFileVersion("/proc/self/exe", &major, &minor, &release, &build);
    EXPECT_EQ(own, std::to_string(KMX_VERSION_MAJOR) + "." + std::to_string(KMX_VERSION_MINOR) + "." +
                       std::to_string(KMX_VERSION_RELEASE) + "." + std::to_string(KMX_VERSION_BUILD));
    EXPECT_EQ(major, KMX_VERSION_MAJOR);
    EXPECT_EQ(build, KMX_VERSION_BUILD);

    // The explicit length keeps the terminating zero inside the string: 16 marker bytes, 9 version
    // bytes and 1 zero make 26. The unterminated case shows that a block counts only when that
    // zero follows the digits.
    const std::string block("KMX-FILEVERSION:7.0.0.100\0", 26);
    struct Case
    {
        const char* name;
        std::string content;
        const char* version;
    };
    const Case cases[] = {
        {"plain", "no version here", ""},
        {"block",
         std::string("\x7f"
                     "ELF junk KMX-FILEVERSION:\0 KMX-FILEVERSION:1.x\0",
                     46) +
             block,
         "7.0.0.100"},
        // A block cut in two by the reader's 1 MiB blocks.
        {"straddle", std::string((1 << 20) - 10, 'z') + block, "7.0.0.100"},
        {"unterminated", "KMX-FILEVERSION:7.0.0.100", ""},
    };
    for (const auto& c : cases) {
        const auto path = tempPath(std::string("kmx_version_") + c.name);
        writeFile(path, c.content);
        // The outputs are reset before each case, so values from the previous case cannot satisfy
        // the checks.
        major = minor = release = build = -9;
        EXPECT_EQ(GetFileVersion(path.string(), &major, &minor, &release, &build), c.version) << c.name;
        if (*c.version) {
            EXPECT_EQ(major, 7);
            EXPECT_EQ(minor, 0);
            EXPECT_EQ(release, 0);
            EXPECT_EQ(build, 100);
        }
        std::filesystem::remove(path);
    }
    // A file that cannot be opened gives the text -1. This differs from the empty text of a
    // readable file that has no block.
    EXPECT_EQ(GetFileVersion(tempPath("kmx_version_missing").string()), "-1");
}

TEST(OsUtils, StopProcessByNameEndsTheRunningProgram)
{
    // A copy of sleep under a name no other process has, so only our child can match.
    const std::string name = "kmxStopTest" + std::to_string(::getpid());
    const auto program = std::filesystem::temp_directory_path() / name;
    // overwrite_existing replaces a leftover copy that has the same pid-based name.
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);

    std::string error;
    // Before the child starts, no process has this name, so the call fails and fills error.
    EXPECT_FALSE(StopProcessByName(name, &error));
    EXPECT_FALSE(error.empty());

    pid_t child = 0;
    std::string programText = program.string();
    char seconds[] = "30";
    char* argv[] = {programText.data(), seconds, nullptr};
    // posix_spawn returns 0 on success. The ASSERT stops the test here, so a failed spawn never
    // reaches waitpid with a child of 0.
    ASSERT_EQ(::posix_spawn(&child, programText.c_str(), nullptr, nullptr, argv, environ), 0);

    // The name matches case-insensitively.
    std::string upper = name;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(StopProcessByName(upper, &error)) << error;

    int status = 0;
    // Reaping the child shows it ended by SIGTERM, not by exiting on its own after its 30 seconds.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);

    EXPECT_FALSE(StopProcessByName(name, &error)); // nothing left to stop
    std::filesystem::remove(program);
}
