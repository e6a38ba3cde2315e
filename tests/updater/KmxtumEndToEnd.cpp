// kmxtum as the user starts it: copied into a temporary program folder with its profile, its
// settings and a stand-in terminal, run headless against a real FTP server.
#include "Md5.h"
#include "ProcessGuard.h"
#include "TSoftDistribution.h"
#include "TUpdateItem.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kmx;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A missing file gives an empty string, since the stream fails at
// once.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates missing parent folders first, then replaces any earlier content.
void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

} // namespace

TEST(Kmxtum, UpdatesTheInstallationThenStartsTheTerminalWithItsSwitch)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    fs::path root = tmp.path().toStdString();
    fs::path server = root / "server";
    fs::path program = root / "program";
    fs::create_directories(program);

    // The server holds v2 and the list's MD5 matches it, while the program folder holds v1, so
    // exactly one download is due.
    writeFile(server / "release/readme.txt", "notes v2");
    TUpdateItems list;
    TUpdateItem* item = list.Add();
    item->FileName = "readme.txt";
    item->SourcePath = "\\release";
    item->CheckSum = Md5Hex("notes v2");
    writeFile(server / "lists/client.lst", list.WriteAll());

    quint16 port = test::FreeLoopbackPort();
    test::ProcessGuard ftp;
    QString error;
    // Starts the Python FTP server with its port, user, password and root folder. WaitForPort then
    // allows it up to ten seconds to start listening.
    ASSERT_TRUE(ftp.Start(
        "/usr/bin/python3",
        {KMX_FTP_SERVER, QString::number(port), "kmxuser", "zxcvbnmasdf", QString::fromStdString(server.string())},
        &error))
        << error.toStdString();
    ASSERT_TRUE(test::WaitForPort(port, 10000));

    TSoftDistribution profile;
    profile.SoftName = "Kamexa";
    profile.CompanyName = "Demo Dealer";
    profile.UpdateHost = "127.0.0.1";
    profile.UpdatePort = port;
    // This backslash path resolves against the server root, where the list was written as
    // lists/client.lst.
    profile.ClientUpdateFile = "\\lists\\client.lst";
    std::string text;
    ASSERT_TRUE(profile.SaveToFile((program / "Distribution.dst").string(), &text)) << text;
    // The updater reads its FTP credentials from this file, and they match those the server was
    // started with.
    writeFile(program / "kmxtum.ini", "[FTP]\nUserName=kmxuser\nPassword=zxcvbnmasdf\n");
    writeFile(program / "readme.txt", "notes v1");
    fs::copy_file(KMX_RECORD_ARGS, program / "kmxpro");
    fs::copy_file(KMX_TUM, program / "kmxtum");

    QProcess tum;
    tum.setProgram(QString::fromStdString((program / "kmxtum").string()));
    tum.start();
    ASSERT_TRUE(tum.waitForFinished(60000));
    EXPECT_EQ(tum.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tum.exitCode(), 0) << tum.readAllStandardError().toStdString();

    EXPECT_EQ(readFile(program / "readme.txt"), "notes v2");
    // The terminal runs detached and may still be writing down its arguments.
    fs::path args = program / "kmxpro.args";
    // Polls for up to 500 × 20 ms = 10 s.
    for (int i = 0; i < 500 && !fs::exists(args); ++i) {
        QThread::msleep(20);
    }
    // First comes the working folder, which is the program folder, then the single -KMXUM switch.
    EXPECT_EQ(readFile(args), program.string() + "\n-KMXUM\n");
    // The FTP password must not appear anywhere in the updater's log.
    EXPECT_EQ(readFile(program / "kmxtum.log").find("zxcvbnmasdf"), std::string::npos);
}
