#pragma once

#include <string>

namespace kmx {

// The updater's own settings, kept in "kmxtum.ini" beside the updater: the account it logs in to
// the dealer's update server with. The installation writes the account; the password is a setting
// like any other and is never written to the debug log.
//
//   [FTP]
//   UserName=kmxuser
//   Password=...
struct TUpdaterSettings
{
    static constexpr const char* kFileName = "kmxtum.ini";
    static constexpr const char* kSection = "FTP";
    static constexpr const char* kDefaultUserName = "kmxuser";

    std::string UserName = kDefaultUserName;
    std::string Password;

    // Reads the settings file; a missing file or key keeps the value already set. False with a text
    // when the file exists but cannot be read.
    bool LoadFromFile(const std::string& fileName, std::string* errorText = nullptr);
};

} // namespace kmx
