/*
 * Tests how the client settings load and save in a fresh temporary folder, using an in-memory
 * password store whose reachability can be switched off. Load reads user.cfg, and in debug mode
 * also CntConfig.ini; defaults fill whatever neither file gives. Save rewrites user.cfg but keeps
 * unrelated sections and comments, and lists each user once. When the store is reachable, Save
 * moves the proxy password into it and leaves a {keyring} marker in the file.
 */
#include "TClientConfig.h"
#include "AtomicFile.h"
#include "GbkText.h"
#include "TPasswordStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <map>

using namespace kmx;

namespace {

// An in-memory keyring; `reachable` false behaves like a desktop without one.
struct FakeStore : TPasswordStore
{
    std::map<std::string, std::string> secrets;
    bool reachable = true;

    // Fails with "not found" both when unreachable and when the key is absent, so the caller sees
    // the same result either way.
    bool ReadPassword(const std::string& key, std::string& value, std::string* errorText) override
    {
        auto it = secrets.find(key);
        if (!reachable || it == secrets.end()) {
            if (errorText) {
                *errorText = "not found";
            }
            return false;
        }
        value = it->second;
        return true;
    }
    // Stores only when reachable and returns that flag, so an unreachable store leaves secrets
    // unchanged.
    bool WritePassword(const std::string& key, const std::string& value, std::string*) override
    {
        if (reachable) {
            secrets[key] = value;
        }
        return reachable;
    }
    // Erases the key even when unreachable, but then reports failure.
    bool DeletePassword(const std::string& key, std::string*) override
    {
        secrets.erase(key);
        return reachable;
    }
};

class ClientConfigTest : public ::testing::Test
{
protected:
    // Each test gets its own folder, removed with the fixture, so files never carry over between
    // tests.
    QTemporaryDir dir;

    std::string folder() const { return dir.path().toStdString(); }
    std::string userCfg() const { return folder() + "/user.cfg"; }

    void copyFixture(const char* name)
    {
        // When KMX_TEST_DATA is set, it names the fixture tree.
        QString data = QString::fromLocal8Bit(qgetenv("KMX_TEST_DATA"));
        if (data.isEmpty()) {
            // Runs without the test environment find the fixtures beside this source file.
            data = QString::fromStdString(std::filesystem::path(__FILE__).parent_path().parent_path() / "data");
        }
        const QString from = data + "/settings/" + name;
        ASSERT_TRUE(QFile::copy(from, dir.filePath(name))) << from.toStdString();
        // Owner read and write let Save replace the copied file whatever mode the fixture had.
        QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner);
    }

    // ProgramFolder points every settings file at the temporary folder. A null store means there
    // is no keyring at all.
    TClientConfig config(TPasswordStore* store = nullptr)
    {
        TClientConfig c;
        c.ProgramFolder = folder();
        c.PasswordStore = store;
        return c;
    }

    std::string fileText()
    {
        std::string content;
        // Reads user.cfg as raw bytes for text searches.
        ReadWholeFile(userCfg(), content);
        return content;
    }
};

} // namespace

TEST_F(ClientConfigTest, MissingFilesGiveTheDefaults)
{
    TClientConfig c = config();
    // DebugMode also consults CntConfig.ini, which is absent as well, so these values are the
    // defaults.
    c.DebugMode = true;
    c.Load();
    EXPECT_EQ(c.KMX_Host, "127.0.0.1");
    EXPECT_EQ(c.Trade_Port, 4791);
    EXPECT_EQ(c.Tick_Port, 4792);
    EXPECT_EQ(c.Tick_Interval, 500);
    EXPECT_EQ(c.TickCenter_Host, "127.0.0.1");
    EXPECT_EQ(c.TickCenter_Port, 4792);
    EXPECT_EQ(c.ProxyIs, 0);
    EXPECT_EQ(c.ProxyPort, 1080);
    EXPECT_EQ(c.LanguageName, "Simplified");
    EXPECT_TRUE(c.UserList.empty());
}

TEST_F(ClientConfigTest, ReadsEveryKeyOfUserCfg)
{
    copyFixture("user.cfg");
    TClientConfig c = config();
    c.Load();
    // LanguageName is held as GBK bytes and converted only for the comparison.
    EXPECT_EQ(GbkToQString(c.LanguageName), QStringLiteral("简体中文"));
    EXPECT_EQ(c.LastUser, "800123");
    EXPECT_EQ(c.LastUserType, 1);
    EXPECT_EQ(c.LastServer, 2);
    EXPECT_EQ(c.LastNet, 1);
    EXPECT_TRUE(c.SavePassword);
    EXPECT_EQ(c.UserPassword, "kept-as-is");
    EXPECT_EQ(c.UserList, (std::vector<std::string>{"800123", "700001"}));
    EXPECT_EQ(c.ProxyIs, 3);
    EXPECT_EQ(c.ProxyHost, "proxy.example");
    EXPECT_EQ(c.ProxyPort, 1080) << "the file has no FirewallPort";
    EXPECT_EQ(c.ProxyUser, "bob");
    EXPECT_EQ(c.ProxyPassword, "clear secret") << "a clear password of an older file is accepted";
}

TEST_F(ClientConfigTest, DebugModeReadsServersFromCntConfigAndUserCfgWinsForTheProxy)
{
    copyFixture("CntConfig.ini");
    TClientConfig plain = config();
    plain.Load();
    EXPECT_EQ(plain.KMX_Host, "127.0.0.1") << "CntConfig.ini counts in debug mode only";

    TClientConfig debug = config();
    debug.DebugMode = true;
    debug.Load();
    EXPECT_EQ(debug.KMX_Host, "10.1.2.3");
    // A zero in the file does not count as a port: the default 4791 is used.
    EXPECT_EQ(debug.Trade_Port, 4791) << "Trade_Port=0 takes the default";
    EXPECT_EQ(debug.Tick_Port, 5792);
    EXPECT_EQ(debug.TickCenter_Port, 0x1000);
    EXPECT_EQ(debug.ProxyIs, 0) << "user.cfg (missing here) decides the proxy";
    EXPECT_EQ(debug.ProxyHost, "");
    EXPECT_EQ(debug.ProxyPort, 1080);
}

TEST_F(ClientConfigTest, SaveKeepsTheRestOfTheFileAndListsEachUserOnce)
{
    copyFixture("user.cfg");
    TClientConfig c = config();
    c.Load();
    c.LastUser = "900555";
    // Saving twice with 900555 must list it once. Switching back to 700001 keeps it in its
    // existing place and appends nothing.
    ASSERT_TRUE(c.Save());
    ASSERT_TRUE(c.Save());
    c.LastUser = "700001";
    ASSERT_TRUE(c.Save());

    TClientConfig again = config();
    again.Load();
    EXPECT_EQ(again.UserList, (std::vector<std::string>{"800123", "700001", "900555"}));
    EXPECT_EQ(again.LastUser, "700001");
    EXPECT_EQ(again.LanguageName, c.LanguageName) << "GBK bytes pass through unchanged";
    EXPECT_EQ(again.UserPassword, "kept-as-is");
    EXPECT_EQ(again.LastServer, 2);
    // Text searches confirm that Save edits only its own keys.
    const std::string text = fileText();
    EXPECT_NE(text.find("Keep"), std::string::npos) << "other sections stay";
    EXPECT_NE(text.find("; written by an older terminal"), std::string::npos) << "comments stay";
    EXPECT_NE(text.find("FirewallPort"), std::string::npos);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).size() == 1) << "no temporary file is left";
}

TEST_F(ClientConfigTest, TypedValuesCannotAddLinesToTheFile)
{
    TClientConfig c = config();
    // If these line breaks reached the file, they would open a [NetSetting] section with its own
    // FirewallHost. The reload must still see ProxyHost as good and exactly one user.
    c.LastUser = "1\n[NetSetting]\nFirewallHost=evil";
    c.ProxyHost = "good";
    ASSERT_TRUE(c.Save());
    TClientConfig again = config();
    again.Load();
    EXPECT_EQ(again.ProxyHost, "good");
    EXPECT_EQ(again.UserList.size(), 1u);
}

TEST_F(ClientConfigTest, ProxyPasswordMovesFromClearTextIntoTheStore)
{
    copyFixture("user.cfg");
    FakeStore store;
    TClientConfig c = config(&store);
    c.Load();
    // With a reachable store, Save takes the clear password out of the file, leaves the marker,
    // and keeps the secret under ProxyPasswordKey.
    ASSERT_TRUE(c.Save());
    EXPECT_EQ(fileText().find("clear secret"), std::string::npos);
    EXPECT_NE(fileText().find("FirewallPassword={keyring}"), std::string::npos);
    EXPECT_EQ(store.secrets[c.ProxyPasswordKey()], "clear secret");

    TClientConfig again = config(&store);
    again.Load();
    EXPECT_EQ(again.ProxyPassword, "clear secret");

    // A keyring that cannot be reached keeps the marker instead of dropping the stored password.
    store.reachable = false;
    TClientConfig locked = config(&store);
    locked.Load();
    EXPECT_EQ(locked.ProxyPassword, "");
    // This Save runs after a Load that got no password. It must still write the marker and leave
    // the stored secret, so the later reachable Load restores it.
    ASSERT_TRUE(locked.Save());
    store.reachable = true;
    TClientConfig later = config(&store);
    later.Load();
    EXPECT_EQ(later.ProxyPassword, "clear secret");

    // Clearing the password removes it from the store.
    later.ProxyPassword.clear();
    ASSERT_TRUE(later.Save());
    EXPECT_TRUE(store.secrets.empty());
    // The key stays in the file with an empty value.
    EXPECT_NE(fileText().find("FirewallPassword=\n"), std::string::npos);
}

TEST_F(ClientConfigTest, WithoutAStoreThePasswordIsNotWritten)
{
    copyFixture("user.cfg");
    FakeStore unreachable;
    unreachable.reachable = false;
    // With no store and with an unreachable one, the typed password is written neither in clear
    // nor as a marker.
    for (TPasswordStore* store : {static_cast<TPasswordStore*>(nullptr), static_cast<TPasswordStore*>(&unreachable)}) {
        TClientConfig c = config(store);
        c.Load();
        c.ProxyPassword = "typed secret";
        ASSERT_TRUE(c.Save());
        // Searching for secret also catches the fixture's clear password, so that must be gone
        // from the file too.
        EXPECT_EQ(fileText().find("secret"), std::string::npos);
        EXPECT_EQ(fileText().find("{keyring}"), std::string::npos);
    }
}
