/*
 * Tests the system keyring store end to end by running this test binary again in a private D-Bus
 * session with its own gnome-keyring. The child checks that the store writes, reads and deletes a
 * secret, and that settings save and load their proxy password through the store. The parent only
 * launches the child and inspects its exit code and output. An environment variable marks the
 * child.
 */
#include "TKeychainPasswordStore.h"
#include "TClientConfig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>

using namespace kmx;

namespace {

// Set only in the child's environment; its presence switches the test to the keyring work.
constexpr const char* kChildFlag = "KMX_KEYRING_CHILD";

// Inside the private session: the store keeps, returns and forgets a secret, and the settings
// round-trip their proxy password through it.
void exerciseRealKeyring()
{
    std::unique_ptr<QCoreApplication> app;
    // Static, because QCoreApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "kmx_foundation_tests";
    static char* argv[] = {name, nullptr};
    // A second QCoreApplication is not created when one exists. app destroys only the one made
    // here.
    if (!QCoreApplication::instance()) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    TKeychainPasswordStore store("KamexaTest");
    std::string error;
    // High-bit bytes check that the secret comes back byte for byte.
    ASSERT_TRUE(store.WritePassword("k1", "s\xe9\xa3ret", &error)) << error;
    std::string value;
    ASSERT_TRUE(store.ReadPassword("k1", value, &error)) << error;
    EXPECT_EQ(value, "s\xe9\xa3ret");
    ASSERT_TRUE(store.DeletePassword("k1", &error)) << error;
    EXPECT_FALSE(store.ReadPassword("k1", value));
    EXPECT_TRUE(store.DeletePassword("k1")) << "deleting nothing is no failure";

    QTemporaryDir dir;
    TClientConfig out;
    out.ProgramFolder = dir.path().toStdString();
    out.PasswordStore = &store;
    out.ProxyPassword = "proxy pw";
    // This Save is where the proxy password reaches the keyring. The separate config that loads it
    // back proves the password went there.
    ASSERT_TRUE(out.Save(&error)) << error;
    TClientConfig in;
    in.ProgramFolder = out.ProgramFolder;
    in.PasswordStore = &store;
    in.Load();
    EXPECT_EQ(in.ProxyPassword, "proxy pw");
}

} // namespace

// Runs the test binary again inside its own D-Bus session with a fresh, unlocked gnome-keyring in
// a temporary home, so the user's real keyring is never touched.
TEST(TKeychainPasswordStore, KeepsSecretsInARealGnomeKeyring)
{
    if (qEnvironmentVariableIsSet(kChildFlag)) {
        exerciseRealKeyring();
        return;
    }
    const QString session = QStandardPaths::findExecutable("dbus-run-session");
    const QString keyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
    if (session.isEmpty() || keyring.isEmpty()) {
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    }
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildFlag, "1");
    // HOME, the XDG folders and the runtime folder all point into the temporary home. Removing the
    // inherited bus address leaves only the bus that dbus-run-session provides.
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString self = QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string());
    // Inside sh, $0 is this binary and $1 the daemon. The password kmx is piped to --unlock, and
    // only if that succeeds does the shell replace itself with the binary filtered to this one
    // test.
    child.start(session, {"--", "sh", "-c",
                          "printf kmx | \"$1\" --unlock --components=secrets >/dev/null && exec \"$0\" "
                          "--gtest_filter=TKeychainPasswordStore.KeepsSecretsInARealGnomeKeyring",
                          self, keyring});
    ASSERT_TRUE(child.waitForStarted());
    // 120000 ms bounds a hung session at two minutes.
    ASSERT_TRUE(child.waitForFinished(120000)) << "the keyring session did not end";
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 alone could come from zero matching tests. The summary line confirms that the
    // test ran and passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
