#pragma once

#include "TRecord.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kmx {

class TPasswordStore;

// The terminal's settings: server addresses and the proxy (persistent properties, also readable
// from the developer file "CntConfig.ini" in debug mode) and the user's last choices from
// "user.cfg". Both files live in ProgramFolder. The proxy password never reaches "user.cfg" in
// clear: it is kept in PasswordStore and the file holds only kProtectedMarker; without a store (or
// when the store refuses) it is not kept at all. A clear password found in an older file is read
// and moved into the store at the next Save.
class TClientConfig : public TRecord
{
    KMX_RECORD(TClientConfig)
public:
    static constexpr const char* kCntConfigFile = "CntConfig.ini";
    static constexpr const char* kUserConfigFile = "user.cfg";
    static constexpr const char* kServerSection = "SvrConfig";
    static constexpr const char* kDefaultHost = "127.0.0.1";
    static constexpr int32_t kDefaultTradePort = 4791;
    static constexpr int32_t kDefaultTickPort = 4792;
    static constexpr int32_t kDefaultTickInterval = 500;
    static constexpr int32_t kDefaultProxyPort = 1080;
    static constexpr const char* kDefaultLanguage = "Simplified";
    // What "FirewallPassword" holds when the password is in the store.
    static constexpr const char* kProtectedMarker = "{keyring}";

    TClientConfig();

    // Persistent properties.
    std::string KMX_Host;
    int32_t Trade_Port = 0;
    int32_t Tick_Port = 0;
    int32_t Tick_Interval = 0; // read and kept; nothing uses it
    std::string TickCenter_Host;
    int32_t TickCenter_Port = 0;
    int32_t ProxyIs = 0; // 0 none, 1 HTTP, 2 SOCKS4, 3 SOCKS5
    std::string ProxyHost;
    int32_t ProxyPort = 0;
    std::string ProxyUser;
    std::string ProxyPassword;

    // The user's last choices ("user.cfg", section "userConfig" and the account list "userlisg").
    std::string LanguageName; // the language as the login screen lists it (GBK)
    std::string LastUser;
    int32_t LastUserType = 0; // 0 practice, 1 live
    int32_t LastServer = 0;   // index in the login screen's server list
    int32_t LastNet = 0;      // 0 automatic, 1 first line, 2 second line
    std::vector<std::string> UserList;
    bool SavePassword = false;
    std::string UserPassword; // read and written back unchanged; the terminal never fills it

    // Where both files live (the program folder unless set otherwise) and whether the program runs
    // in debug mode (servers from "CntConfig.ini").
    std::string ProgramFolder;
    bool DebugMode = false;
    // Keeps the proxy password; not owned. Null: the password is never stored.
    TPasswordStore* PasswordStore = nullptr;

    std::string CntConfigFileName() const;
    std::string UserConfigFileName() const;
    // The store's key of this installation's proxy password.
    std::string ProxyPasswordKey() const;

    // In debug mode reads section "SvrConfig" of "CntConfig.ini"; then "user.cfg" (its proxy keys
    // win); then puts the defaults in place of zero or empty values. Missing files leave the
    // defaults. Never fails; a keyring that cannot be read leaves the password empty (logged).
    void Load();
    // Writes every "userConfig" key, adds LastUser to UserList when new, rewrites section
    // "userlisg" from UserList and writes the "NetSetting" keys, keeping everything else in the
    // file. The file is replaced atomically. False with a text when it cannot be written.
    bool Save(std::string* errorText = nullptr);
    // Zero ports and empty hosts and language take their defaults.
    void ApplyDefaults();

private:
    // The file names the password as stored but the store could not give it: Save writes the
    // marker back instead of dropping a password it never saw.
    bool proxyPasswordUnread_ = false;
};

} // namespace kmx
