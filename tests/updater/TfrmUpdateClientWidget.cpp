// The splash window in this process, headless: its status, notice and progress lines during a real
// check, and a close request while the check runs.
#include "GbkText.h"
#include "Md5.h"
#include "ProcessGuard.h"
#include "TSoftDistribution.h"
#include "TUpdateItem.h"
#include "TestEventLoop.h"
#include "TfrmUpdateClient.h"

#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kmx;
namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, then replaces any earlier content.
void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

} // namespace

TEST(TfrmUpdateClient, ShowsTheProfileAndTheTransferAndStaysOpenUntilTheCheckEnds)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    fs::path root = tmp.path().toStdString();
    fs::path program = root / "program";
    fs::create_directories(program);
    // A 300000-byte payload. The progress bar's maximum must equal this size once the transfer
    // starts.
    std::string payload(300000, 'k');
    writeFile(root / "server/release/data.bin", payload);
    TUpdateItems list;
    TUpdateItem* item = list.Add();
    item->FileName = "data.bin";
    item->SourcePath = "\\release";
    item->CheckSum = Md5Hex(payload);
    writeFile(root / "server/client.lst", list.WriteAll());

    quint16 port = test::FreeLoopbackPort();
    test::ProcessGuard ftp;
    ASSERT_TRUE(ftp.Start("/usr/bin/python3", {KMX_FTP_SERVER, QString::number(port), "kmxuser", "poiuytrewqa",
                                               QString::fromStdString((root / "server").string())}));
    ASSERT_TRUE(test::WaitForPort(port, 10000));

    TSoftDistribution profile;
    // The profile holds the names in GBK, and the window title and Label1 must show them decoded
    // back to Unicode.
    profile.SoftName = Utf8ToGbk("卡美沙交易终端");
    profile.CompanyName = Utf8ToGbk("示范贵金属");
    profile.UpdateHost = "127.0.0.1";
    profile.UpdatePort = port;
    profile.ClientUpdateFile = "client.lst";
    ASSERT_TRUE(profile.SaveToFile((program / "Distribution.dst").string()));
    // FTP credentials for the updater, matching those the server was started with.
    writeFile(program / "kmxtum.ini", "[FTP]\nUserName=kmxuser\nPassword=poiuytrewqa\n");
    fs::copy_file(KMX_RECORD_ARGS, program / "kmxpro");

    TfrmUpdateClient form(QString::fromStdString(program.string()));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("卡美沙交易终端"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("Checking for application update..."));
    // The progress bar stays hidden until a transfer begins.
    EXPECT_TRUE(form.ProgressBar1->isHidden());
    form.show();

    int maximum = -1;
    bool closeRefused = false;
    // On the first positive progress value the handler asks the form to close. closeRefused
    // becomes true if the form is still visible afterwards, meaning the close was ignored while
    // the check ran.
    QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, &form, [&](int value) {
        maximum = form.ProgressBar1->maximum();
        if (value > 0 && !closeRefused) {
            form.close();
            closeRefused = form.isVisible();
        }
    });
    bool finished = false;
    QString finalStatus;
    // Records the status text at the moment the check ends, before the form starts the program and
    // hides.
    form.OnFinished = [&] {
        finished = true;
        finalStatus = form.Label2->text();
    };
    ASSERT_TRUE(test::WaitUntil([&] { return finished; }, 30000));

    EXPECT_TRUE(form.Label1->text().contains(QStringLiteral("示范贵金属")));
    EXPECT_EQ(finalStatus, QStringLiteral("Check finished."));
    EXPECT_EQ(maximum, static_cast<int>(payload.size()));
    // After the transfer the bar is back at 0.
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_TRUE(closeRefused);
    EXPECT_EQ(form.StartedProgram(), "kmxpro");
    std::string digest;
    // The downloaded file must match the payload's MD5.
    EXPECT_TRUE(Md5OfFile((program / "data.bin").string(), &digest));
    EXPECT_EQ(digest, Md5Hex(payload));
    EXPECT_TRUE(test::WaitUntil([&] { return !form.isVisible(); }, 5000));
    EXPECT_TRUE(test::WaitUntil([&] { return fs::exists(program / "kmxpro.args"); }, 10000));
}
