/*
 * Loads and saves the terminal's settings from two INI files in ProgramFolder. In debug mode the
 * server and proxy properties listed in StaticProperties come from "CntConfig.ini" through
 * TIniSerializer; "user.cfg" is then read key by key with SimpleIni, so its proxy keys override,
 * and ApplyDefaults runs last. Save reloads "user.cfg", overwrites only the keys it owns and
 * replaces the file atomically. The proxy password goes through PasswordStore, and
 * proxyPasswordUnread_ carries what Load learned about it into Save.
 */
#include "TClientConfig.h"

#include "AtomicFile.h"
#include "DebugLog.h"
#include "OsUtils.h"
#include "SimpleIniSetup.h"
#include "TIniSerializer.h"
#include "TPasswordStore.h"
#include "TextCompare.h"
#include "TextUtils.h"

#include <algorithm>

namespace kmx {

const TPropertyTable& TClientConfig::StaticProperties()
{
    // Only server and proxy fields are listed; the "user.cfg" choices are absent from the table.
    static const TPropertyTable table{
        KMX_PROP(TClientConfig, KMX_Host),        KMX_PROP(TClientConfig, Trade_Port),
        KMX_PROP(TClientConfig, Tick_Port),       KMX_PROP(TClientConfig, Tick_Interval),
        KMX_PROP(TClientConfig, TickCenter_Host), KMX_PROP(TClientConfig, TickCenter_Port),
        KMX_PROP(TClientConfig, ProxyIs),         KMX_PROP(TClientConfig, ProxyHost),
        KMX_PROP(TClientConfig, ProxyPort),       KMX_PROP(TClientConfig, ProxyUser),
        KMX_PROP(TClientConfig, ProxyPassword),
    };
    return table;
}

namespace {

constexpr const char* kUserSection = "userConfig";
constexpr const char* kUserListSection = "userlisg";
constexpr const char* kNetSection = "NetSetting";

// A missing key reads as an empty string, never a null pointer.
std::string text(const CSimpleIniA& ini, const char* section, const char* key)
{
    const char* value = ini.GetValue(section, key, nullptr);
    return value ? value : "";
}

// A missing key gives the default; text that is present goes to ParseInteger with the same
// default.
int32_t integer(const CSimpleIniA& ini, const char* section, const char* key, int32_t defaultValue)
{
    const char* value = ini.GetValue(section, key, nullptr);
    if (!value) {
        return defaultValue;
    }
    return static_cast<int32_t>(TIniSerializer::ParseInteger(value, defaultValue));
}

// Values and keys typed by the user must stay on their own line: a line break or "=" in them would
// otherwise add keys or sections of its own to the file.
std::string oneLine(std::string value, bool isKey = false)
{
    // Example: as a key "a=b" becomes "a b"; as a value it stays "a=b", and only line breaks are
    // replaced.
    for (char& c : value) {
        if (c == '\r' || c == '\n' || (isKey && (c == '=' || c == '[' || c == ']'))) {
            c = ' ';
        }
    }
    return value;
}

} // namespace

TClientConfig::TClientConfig() : LanguageName(kDefaultLanguage), ProgramFolder(GetAppPath()) {}

std::string TClientConfig::CntConfigFileName() const
{
    return JoinPath(ProgramFolder, kCntConfigFile);
}

std::string TClientConfig::UserConfigFileName() const
{
    return JoinPath(ProgramFolder, kUserConfigFile);
}

std::string TClientConfig::ProxyPasswordKey() const
{
    // Holds the full path of "user.cfg", so installations in different folders keep separate
    // passwords in one store.
    return std::string("FirewallPassword:") + UserConfigFileName();
}

void TClientConfig::ApplyDefaults()
{
    if (KMX_Host.empty()) {
        KMX_Host = kDefaultHost;
    }
    if (Trade_Port == 0) {
        Trade_Port = kDefaultTradePort;
    }
    if (Tick_Port == 0) {
        Tick_Port = kDefaultTickPort;
    }
    // Tick_Interval also gets a default here, though it is not used.
    if (Tick_Interval == 0) {
        Tick_Interval = kDefaultTickInterval;
    }
    if (TickCenter_Host.empty()) {
        TickCenter_Host = kDefaultHost;
    }
    // The tick centre shares the trade server's default host and the tick port; ProxyPort's
    // default 1080 comes only from Load.
    if (TickCenter_Port == 0) {
        TickCenter_Port = kDefaultTickPort;
    }
    if (LanguageName.empty()) {
        LanguageName = kDefaultLanguage;
    }
}

void TClientConfig::Load()
{
    if (DebugMode) {
        std::string error;
        // An unreadable developer file is only logged; loading continues with "user.cfg".
        if (!TIniSerializer::LoadFromIni(CntConfigFileName(), this, kServerSection, &error)) {
            WriteLogFmt("TClientConfig.Load: %s", error.c_str());
        }
    }

    // A missing user.cfg reads as an empty one: every key takes its default.
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.LoadFile(UserConfigFileName().c_str());

    LanguageName = text(ini, kUserSection, "SYSResourceFile");
    LastUser = text(ini, kUserSection, "lastuser");
    LastUserType = integer(ini, kUserSection, "LastUserType", 0);
    LastServer = integer(ini, kUserSection, "LastServer", 0);
    LastNet = integer(ini, kUserSection, "LastNet", 0);
    SavePassword = Trim(text(ini, kUserSection, "savepassword")) == "1";
    UserPassword = text(ini, kUserSection, "userpassword");

    UserList.clear();
    CSimpleIniA::TNamesDepend keys;
    ini.GetAllKeys(kUserListSection, keys);
    // Sorting by load order keeps the accounts in the order the file lists them; only key names
    // are kept.
    keys.sort(CSimpleIniA::Entry::LoadOrder());
    for (const auto& key : keys) {
        UserList.emplace_back(key.pItem);
    }

    ProxyIs = integer(ini, kNetSection, "FirewallTypes", 0);
    ProxyHost = text(ini, kNetSection, "FirewallHost");
    ProxyPort = integer(ini, kNetSection, "FirewallPort", kDefaultProxyPort);
    ProxyUser = text(ini, kNetSection, "FirewallUser");
    ProxyPassword.clear();
    proxyPasswordUnread_ = false;
    const std::string stored = text(ini, kNetSection, "FirewallPassword");
    if (stored == kProtectedMarker) {
        std::string error = "no password store";
        if (!PasswordStore || !PasswordStore->ReadPassword(ProxyPasswordKey(), ProxyPassword, &error)) {
            ProxyPassword.clear();
            proxyPasswordUnread_ = true;
            WriteLogFmt("TClientConfig.Load: proxy password not available: %s", error.c_str());
        }
    } else {
        // An older file may hold the password in clear; it is accepted and protected at Save.
        ProxyPassword = stored;
    }

    // Runs last, so a "user.cfg" without "SYSResourceFile" first sets LanguageName empty and here
    // it becomes "Simplified".
    ApplyDefaults();
}

bool TClientConfig::Save(std::string* errorText)
{
    const std::string fileName = UserConfigFileName();
    CSimpleIniA ini;
    ini.SetUnicode(true);
    ini.SetSpaces(false); // key=value, as the platform's own INI writer does
    // Loading the current file first keeps every section and key this method does not set.
    ini.LoadFile(fileName.c_str());

    ini.SetValue(kUserSection, "SYSResourceFile", oneLine(LanguageName).c_str());
    ini.SetValue(kUserSection, "lastuser", oneLine(LastUser).c_str());
    ini.SetLongValue(kUserSection, "LastUserType", LastUserType);
    ini.SetLongValue(kUserSection, "LastServer", LastServer);
    ini.SetLongValue(kUserSection, "LastNet", LastNet);
    // Load treats anything but "1" after trimming as false, so an empty value reads back
    // unchanged.
    ini.SetValue(kUserSection, "savepassword", SavePassword ? "1" : "");
    ini.SetValue(kUserSection, "userpassword", oneLine(UserPassword).c_str());

    // Compared without case: with UserList {"AB"} and LastUser "ab", nothing is added.
    if (!LastUser.empty() && std::none_of(UserList.begin(), UserList.end(),
                                          [this](const std::string& user) { return SameTextNoCase(user, LastUser); })) {
        UserList.push_back(LastUser);
    }
    // The section is rebuilt so removed accounts vanish; each account is written as both key and
    // value, and one that trims to nothing is skipped.
    ini.Delete(kUserListSection, nullptr);
    for (const std::string& user : UserList) {
        const std::string key = Trim(oneLine(user, true));
        if (!key.empty()) {
            ini.SetValue(kUserListSection, key.c_str(), key.c_str());
        }
    }

    ini.SetLongValue(kNetSection, "FirewallTypes", ProxyIs);
    ini.SetValue(kNetSection, "FirewallHost", oneLine(ProxyHost).c_str());
    ini.SetLongValue(kNetSection, "FirewallPort", ProxyPort);
    ini.SetValue(kNetSection, "FirewallUser", oneLine(ProxyUser).c_str());
    // A password stored successfully writes the marker; a missing or refusing store leaves the
    // field empty. An empty password Load could not read writes the marker back. An empty password
    // whose file still holds the marker removes the store entry; that check reads the old value,
    // so it must precede the SetValue below.
    std::string protectedForm;
    if (!ProxyPassword.empty()) {
        std::string error = "no password store";
        if (PasswordStore && PasswordStore->WritePassword(ProxyPasswordKey(), ProxyPassword, &error)) {
            protectedForm = kProtectedMarker;
        } else {
            WriteLogFmt("TClientConfig.Save: proxy password not stored: %s", error.c_str());
        }
    } else if (proxyPasswordUnread_) {
        protectedForm = kProtectedMarker;
    } else if (PasswordStore && text(ini, kNetSection, "FirewallPassword") == kProtectedMarker) {
        PasswordStore->DeletePassword(ProxyPasswordKey());
    }
    ini.SetValue(kNetSection, "FirewallPassword", protectedForm.c_str());

    std::string content;
    // A negative SimpleIni result means no text was produced, and nothing is written.
    if (ini.Save(content) < 0) {
        if (errorText) {
            *errorText = "cannot format \"" + fileName + "\"";
        }
        return false;
    }
    return WriteFileAtomically(fileName, content, errorText);
}

} // namespace kmx
