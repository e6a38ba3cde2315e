/*
 * Reads the update account from the updater's INI file into the settings.
 */
#include "TUpdaterSettings.h"

#include "SimpleIniSetup.h"

#include <filesystem>

namespace kmx {

bool TUpdaterSettings::LoadFromFile(const std::string& fileName, std::string* errorText)
{
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec)) {
        // A missing file is no error: the values already set stand.
        return true;
    }
    CSimpleIniA ini;
    // The file's text is read as UTF-8.
    ini.SetUnicode(true);
    if (ini.LoadFile(fileName.c_str()) < 0) {
        if (errorText) {
            *errorText = "cannot read \"" + fileName + "\"";
        }
        return false;
    }
    UserName = ini.GetValue(kSection, "UserName", UserName.c_str());
    Password = ini.GetValue(kSection, "Password", Password.c_str());
    return true;
}

} // namespace kmx
