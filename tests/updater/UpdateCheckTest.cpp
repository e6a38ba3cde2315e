// The updater's check against a real FTP server on loopback, in a temporary program folder.
#include "DebugLog.h"
#include "Md5.h"
#include "ProcessGuard.h"
#include "TUpdateCheck.h"
#include "TestEventLoop.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace kmx;
namespace fs = std::filesystem;

namespace {

// The credentials the FTP server is started with. The wrong-password test checks that a supplied
// password never reaches the log or the error text.
constexpr const char* kUser = "kmxuser";
constexpr const char* kPassword = "qwertyuiopa";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Takes the entry's size and MD5 from content, so a file on disk with that content counts as up to
// date.
TUpdateItem entry(const std::string& fileName,
                  const std::string& sourcePath,
                  const std::string& desPath,
                  const std::string& content)
{
    TUpdateItem item;
    item.FileName = fileName;
    item.SourcePath = sourcePath;
    item.DesPath = desPath;
    item.FileSize = static_cast<int32_t>(content.size());
    item.CheckSum = Md5Hex(content);
    return item;
}

class UpdateCheck : public ::testing::Test
{
protected:
    // Each test gets fresh server and program folders. The log goes to root_, outside the program
    // folder, where tests read it after the check, and TearDown sets the name back to empty.
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        root_ = tmp_.path().toStdString();
        server_ = root_ / "server";
        program_ = root_ / "program";
        fs::create_directories(server_);
        fs::create_directories(program_);
        SetLogFileName((root_ / "kmxtum.log").string());
    }

    void TearDown() override { SetLogFileName(""); }

    // A positive bytesPerSecond is passed as an extra argument to throttle the server, and 0
    // leaves it unthrottled.
    void StartServer(int bytesPerSecond = 0)
    {
        port_ = test::FreeLoopbackPort();
        QStringList args{KMX_FTP_SERVER, QString::number(port_), kUser, kPassword,
                         QString::fromStdString(server_.string())};
        if (bytesPerSecond > 0) {
            args << QString::number(bytesPerSecond);
        }
        QString error;
        ASSERT_TRUE(ftp_.Start("/usr/bin/python3", args, &error)) << error.toStdString();
        ASSERT_TRUE(test::WaitForPort(port_, 10000));
    }

    // The three list paths use a leading backslash, a leading slash and no separator at all. All
    // of them must reach the files under lists/ on the server.
    TUpdateProfile Profile() const
    {
        TUpdateProfile profile;
        profile.UpdateHost = "127.0.0.1";
        profile.UpdatePort = port_;
        profile.AdminUpdateFile = "\\lists\\admin.lst";
        profile.ClientUpdateFile = "/lists/client.lst";
        profile.ManageUpdateFile = "lists/manage.lst";
        return profile;
    }

    // Each call makes a fresh check over the program folder with the fixture's profile. The
    // password defaults to the server's.
    TUpdateCheck Check(const std::string& password = kPassword) const
    {
        TUpdaterSettings settings;
        settings.UserName = kUser;
        settings.Password = password;
        return TUpdateCheck(program_.string(), Profile(), settings);
    }

    // Puts a file on the server below its root.
    void Serve(const std::string& remote, const std::string& content) { writeFile(server_ / remote, content); }

    // Copies each entry into a new list item and serves the encoded list.
    void ServeList(const std::string& remote, const std::vector<TUpdateItem>& entries)
    {
        TUpdateItems list;
        for (const TUpdateItem& e : entries) {
            e.AssignTo(*list.Add());
        }
        Serve(remote, list.WriteAll());
    }

    void InstallProgram(const std::string& name)
    {
        fs::copy_file(KMX_RECORD_ARGS, program_ / name, fs::copy_options::overwrite_existing);
    }

    // Starts the chosen program as the updater does and returns the lines it wrote down.
    std::vector<std::string> StartAndRecord(const TUpdateCheck& check, const std::string& name)
    {
        pid_t pid = 0;
        std::string error;
        EXPECT_TRUE(check.StartProgram(name, &pid, &error)) << error;
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::vector<std::string> lines;
        std::ifstream in(program_ / (name + ".args"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Returns true when no file under the program folder ends in kDownloadSuffix, meaning no
    // partly downloaded file was left behind.
    bool NoDownloadLeft() const
    {
        for (const auto& e : fs::recursive_directory_iterator(program_)) {
            if (e.path().string().ends_with(TUpdateCheck::kDownloadSuffix)) {
                return false;
            }
        }
        return true;
    }

    QTemporaryDir tmp_;
    fs::path root_, server_, program_;
    quint16 port_ = 0;
    test::ProcessGuard ftp_;
};

} // namespace

// With kmxadmin installed, only the admin list is fetched and kmxadmin is the program chosen. The
// client list on the server is ignored.
TEST_F(UpdateCheck, AdminInstallationFetchesTheAdminListAndStartsTheAdminProgram)
{
    StartServer();
    InstallProgram("kmxadmin");
    InstallProgram("kmxpro");
    Serve("pkg/admin.txt", "admin v2");
    Serve("pkg/client.txt", "client v2");
    ServeList("lists/admin.lst", {entry("admin.txt", "\\pkg", "", "admin v2")});
    ServeList("lists/client.lst", {entry("client.txt", "\\pkg", "", "client v2")});

    TUpdateCheck check = Check();
    std::vector<std::string> statuses;
    check.OnStatus = [&](const std::string& s) { statuses.push_back(s); };
    std::string error;
    ASSERT_TRUE(check.Run(&error)) << error;
    EXPECT_EQ(readFile(program_ / "admin.txt"), "admin v2");
    EXPECT_FALSE(fs::exists(program_ / "client.txt"));
    // Exactly two status messages, in this order.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Checking for application update...", "Check update files..."}));

    ASSERT_EQ(check.ChooseProgram(), "kmxadmin");
    // The started program gets the program folder as its working folder and the single -KMXUM
    // switch.
    EXPECT_EQ(StartAndRecord(check, "kmxadmin"), (std::vector<std::string>{program_.string(), "-KMXUM"}));
}

// With kmxpro and kmxmanager installed, the client list is the one fetched, and kmxmanager is
// chosen to start.
TEST_F(UpdateCheck, ClientInstallationWithManagerFetchesTheClientListAndStartsTheManager)
{
    StartServer();
    InstallProgram("kmxpro");
    InstallProgram("kmxmanager");
    Serve("pkg/client.txt", "client v2");
    Serve("pkg/manage.txt", "manage v2");
    ServeList("lists/client.lst", {entry("client.txt", "\\pkg", "", "client v2")});
    ServeList("lists/manage.lst", {entry("manage.txt", "\\pkg", "", "manage v2")});

    TUpdateCheck check = Check();
    std::string error;
    ASSERT_TRUE(check.Run(&error)) << error;
    EXPECT_EQ(readFile(program_ / "client.txt"), "client v2");
    EXPECT_FALSE(fs::exists(program_ / "manage.txt"));

    ASSERT_EQ(check.ChooseProgram(), "kmxmanager");
    EXPECT_EQ(StartAndRecord(check, "kmxmanager"), (std::vector<std::string>{program_.string(), "-KMXUM"}));
}

// No program is installed and only the manage list is served, and that list is used. Doubled and
// mixed separators collapse: "/pkg//data\\\\lang\\" reaches pkg/data/lang on the server, and
// "data\\\\lang//" lands in data/lang. An empty DesPath means the program folder itself.
TEST_F(UpdateCheck, EmptyDesPathAndMixedSlashesLandInTheRightPlaces)
{
    StartServer();
    Serve("pkg/top.txt", "top");
    Serve("pkg/data/lang/English.lng", "english");
    ServeList("lists/manage.lst", {entry("top.txt", "\\pkg", "", "top"),
                                   entry("English.lng", "/pkg//data\\\\lang\\", "data\\\\lang//", "english")});

    TUpdateCheck check = Check();
    std::string error;
    ASSERT_TRUE(check.Run(&error)) << error;
    EXPECT_EQ(readFile(program_ / "top.txt"), "top");
    EXPECT_EQ(readFile(program_ / "data/lang/English.lng"), "english");
    EXPECT_EQ(check.DownloadCount(), 2);
    // Each downloaded file was moved into place, leaving no temporary file behind.
    EXPECT_TRUE(NoDownloadLeft());
}

TEST_F(UpdateCheck, UpToDateFilesAndFilesMissingOnTheServerAreNotDownloaded)
{
    StartServer();
    writeFile(program_ / "same.txt", "same");
    Serve("pkg/same.txt", "same");
    TUpdateItem upper = entry("same.txt", "\\pkg", "", "same");
    // Uppercasing the checksum shows that the MD5 comparison ignores case.
    for (char& c : upper.CheckSum) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // gone.txt is listed but absent on the server. It is skipped without failing the check.
    ServeList("lists/manage.lst", {upper, entry("gone.txt", "\\pkg", "", "gone")});

    TUpdateCheck check = Check();
    std::string error;
    ASSERT_TRUE(check.Run(&error)) << error;
    // Both entries are listed even though nothing is downloaded.
    EXPECT_EQ(check.Items().Count(), 2);
    EXPECT_EQ(check.DownloadCount(), 0);
    EXPECT_FALSE(fs::exists(program_ / "gone.txt"));
}

// A missing list file is not an error. With kmxpro installed, kmxpro is still chosen.
TEST_F(UpdateCheck, ServerWithoutListFileMeansNothingToDo)
{
    StartServer();
    InstallProgram("kmxpro");
    TUpdateCheck check = Check();
    std::string error;
    EXPECT_TRUE(check.Run(&error)) << error;
    EXPECT_EQ(check.Items().Count(), 0);
    EXPECT_EQ(check.DownloadCount(), 0);
    EXPECT_EQ(check.ChooseProgram(), "kmxpro");
}

// The served file differs from the listed MD5. The check fails with an error naming MD5, the old
// file stays, and later.txt, which is listed after it, is never fetched.
TEST_F(UpdateCheck, ChecksumMismatchKeepsTheOldFileAndEndsTheCheck)
{
    StartServer();
    writeFile(program_ / "kmxpro", "old program");
    Serve("pkg/kmxpro", "tampered program");
    Serve("pkg/later.txt", "later");
    ServeList("lists/client.lst",
              {entry("kmxpro", "\\pkg", "", "genuine program"), entry("later.txt", "\\pkg", "", "later")});

    TUpdateCheck check = Check();
    std::string error;
    EXPECT_FALSE(check.Run(&error));
    EXPECT_NE(error.find("MD5"), std::string::npos) << error;
    EXPECT_EQ(readFile(program_ / "kmxpro"), "old program");
    EXPECT_FALSE(fs::exists(program_ / "later.txt"));
    EXPECT_TRUE(NoDownloadLeft());
    // The MD5 failure is written to the log as well.
    EXPECT_NE(readFile(root_ / "kmxtum.log").find("MD5"), std::string::npos);
}

TEST_F(UpdateCheck, EntryLeavingTheProgramFolderIsRefused)
{
    StartServer();
    Serve("escape.txt", "escaped");
    Serve("pkg/later.txt", "later");
    // A DesPath of ".." would put the file in root_, outside the program folder. The entry is
    // refused before anything is written, and the check stops before later.txt.
    ServeList("lists/manage.lst",
              {entry("escape.txt", "\\", "..", "escaped"), entry("later.txt", "\\pkg", "", "later")});

    TUpdateCheck check = Check();
    std::string error;
    EXPECT_FALSE(check.Run(&error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(root_ / "escape.txt"));
    EXPECT_FALSE(fs::exists(program_ / "later.txt"));
}

TEST_F(UpdateCheck, ConnectionDroppedMidFileKeepsTheOldFile)
{
    // At 64 KiB/s the 1 MiB file takes about 16 s, which leaves time to stop the server
    // mid-transfer.
    StartServer(64 * 1024);
    writeFile(program_ / "big.dat", "old");
    std::string content(1024 * 1024, 'x');
    Serve("pkg/big.dat", content);
    ServeList("lists/manage.lst", {entry("big.dat", "\\pkg", "", content)});

    TUpdateCheck check = Check();
    int64_t maximum = 0;
    check.OnWorkBegin = [&](int64_t m) { maximum = m; };
    // The server is stopped at the first progress of the transfer whose announced size matches
    // big.dat, so the list download does not trigger it.
    check.OnWork = [&](int64_t position) {
        if (position > 0 && maximum == static_cast<int64_t>(content.size())) {
            ftp_.Stop();
        }
    };
    std::string error;
    EXPECT_FALSE(check.Run(&error));
    EXPECT_NE(error.find("big.dat"), std::string::npos) << error;
    // The failed file keeps its old content, and no partial download is left.
    EXPECT_EQ(readFile(program_ / "big.dat"), "old");
    EXPECT_TRUE(NoDownloadLeft());
}

TEST_F(UpdateCheck, WrongPasswordEndsTheCheckAndNeverReachesTheLog)
{
    StartServer();
    // Both the error and the log mention login, but neither contains the supplied password.
    TUpdateCheck check = Check("wrongpasswd");
    std::string error;
    EXPECT_FALSE(check.Run(&error));
    EXPECT_NE(error.find("login"), std::string::npos) << error;
    std::string log = readFile(root_ / "kmxtum.log");
    EXPECT_NE(log.find("login"), std::string::npos);
    EXPECT_EQ(log.find("wrongpasswd"), std::string::npos);
    EXPECT_EQ(error.find("wrongpasswd"), std::string::npos);
}

TEST_F(UpdateCheck, NoServerEndsTheCheck)
{
    // A free port with nothing listening, since no server is started.
    port_ = test::FreeLoopbackPort();
    TUpdateCheck check = Check();
    std::string error;
    EXPECT_FALSE(check.Run(&error));
    EXPECT_FALSE(error.empty());
}

TEST_F(UpdateCheck, ListMadeByKmxpackBringsASecondFolderUpToDate)
{
    StartServer();
    fs::path release = server_ / "release";
    // The release folder does not exist yet, so the binary is copied beside it first and moved in
    // once create_directories has made the folder.
    fs::copy_file(KMX_RECORD_ARGS, release.parent_path() / "kmxpro.tmp");
    fs::create_directories(release / "tools");
    fs::rename(release.parent_path() / "kmxpro.tmp", release / "kmxpro");
    fs::copy_file(KMX_RECORD_ARGS, release / "tools" / "helper");
    writeFile(release / "readme.txt", "release notes v2");
    writeFile(release / "data/lang/English.lng", "english v2");
    // This file matches the --exclude pattern, so it never reaches the list.
    writeFile(release / "kmxpro.log", "dealer's own log");

    fs::create_directories(server_ / "lists");
    QProcess pack;
    // kmxpack lists the release folder with "release" as the source path and writes the list
    // straight to where the client list is served.
    pack.start(KMX_PACK, {"--source", "release", "--exclude", "*.log", QString::fromStdString(release.string()),
                          QString::fromStdString((server_ / "lists/client.lst").string())});
    ASSERT_TRUE(pack.waitForFinished(30000));
    ASSERT_EQ(pack.exitCode(), 0) << pack.readAllStandardError().toStdString();

    InstallProgram("kmxpro");
    writeFile(program_ / "readme.txt", "release notes v1");
    writeFile(program_ / "user.cfg", "the user's own settings");

    TUpdateCheck check = Check();
    std::string error;
    ASSERT_TRUE(check.Run(&error)) << error;
    // Four entries: kmxpro, tools/helper, readme.txt and data/lang/English.lng.
    EXPECT_EQ(check.Items().Count(), 4);
    EXPECT_EQ(check.DownloadCount(), 3); // kmxpro is already the same
    EXPECT_EQ(readFile(program_ / "readme.txt"), "release notes v2");
    EXPECT_EQ(readFile(program_ / "data/lang/English.lng"), "english v2");
    EXPECT_EQ(readFile(program_ / "tools/helper"), readFile(KMX_RECORD_ARGS));
    // The downloaded helper keeps its owner-execute permission.
    EXPECT_TRUE((fs::status(program_ / "tools/helper").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE(fs::exists(program_ / "kmxpro.log"));
    // Files that are not in the list are left untouched.
    EXPECT_EQ(readFile(program_ / "user.cfg"), "the user's own settings");

    // A second check over the updated folder finds everything up to date.
    TUpdateCheck again = Check();
    ASSERT_TRUE(again.Run(&error)) << error;
    EXPECT_EQ(again.DownloadCount(), 0);
}
