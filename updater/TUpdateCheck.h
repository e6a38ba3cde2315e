#pragma once

#include "TFtpClient.h"
#include "TUpdateItem.h"
#include "TUpdaterSettings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace kmx {

// What the updater takes from the distribution profile.
struct TUpdateProfile
{
    std::string SoftName;
    std::string CompanyName;
    std::string UpdateHost;
    int32_t UpdatePort = 0;
    std::string ClientUpdateFile;
    std::string AdminUpdateFile;
    std::string ManageUpdateFile;
};

// The updater's check: logs in to the update server, fetches the list that fits the installation
// and brings every listed file of the program folder up to date, one after another. A file whose
// MD5 already matches is left alone; a download lands in a temporary file beside its target, is
// checked against the list's MD5 and only then renamed over the old file, so the old file stays
// whenever anything goes wrong. The first failure ends the check. Entries whose local path would
// leave the program folder are refused.
class TUpdateCheck
{
public:
    // Program names of an installation, and the switch the started program requires.
    static constexpr const char* kAdminProgram = "kmxadmin";
    static constexpr const char* kManagerProgram = "kmxmanager";
    static constexpr const char* kClientProgram = "kmxpro";
    static constexpr const char* kStartSwitch = "-KMXUM";
    // Ending of the temporary file a download is written to, beside its target.
    static constexpr const char* kDownloadSuffix = ".kmxdl";
    // An update list is a few kilobytes; anything near this is not a list.
    static constexpr size_t kMaxListBytes = 16 * 1024 * 1024;

    TUpdateCheck(std::string programFolder, TUpdateProfile profile, TUpdaterSettings settings);

    // Status lines as the splash window shows them ("Checking for application update...").
    std::function<void(const std::string& status)> OnStatus;
    // Transfer progress, passed through from the FTP client.
    std::function<void(int64_t maximum)> OnWorkBegin;
    std::function<void(int64_t position)> OnWork;
    std::function<void()> OnWorkEnd;

    // Runs the whole check. True when every listed file is up to date; false with a text at the
    // first failure (files handled before it stay as they are). Writes each failure to the log.
    bool Run(std::string* errorText = nullptr);

    // Brings one list entry up to date (used by Run).
    bool UpdateItem(const TUpdateItem& item, std::string* errorText = nullptr);

    // The list file to fetch: the admin list when the admin program is installed, else the client
    // list when the terminal is, else the manager list.
    std::string ChooseListFile() const;
    // The program to start: the admin program, else the manager program, else the terminal.
    std::string ChooseProgram() const;
    // Starts programFolder/name with the start switch, detached in its own session, working in the
    // program folder. False with a text when it cannot be started.
    bool StartProgram(const std::string& name, pid_t* pid = nullptr, std::string* errorText = nullptr) const;

    TUpdateItems& Items() { return items_; }
    TFtpClient& Ftp() { return ftp_; }
    // Files replaced by a download during the last Run.
    int DownloadCount() const { return downloads_; }

private:
    bool ProgramExists(const char* name) const;
    bool ReplaceByDownload(const std::string& remotePath,
                           int64_t remoteSize,
                           const std::string& localPath,
                           const std::string& checkSum,
                           std::string* errorText);
    void Status(const std::string& text);

    std::string programFolder_;
    TUpdateProfile profile_;
    TUpdaterSettings settings_;
    TFtpClient ftp_;
    TUpdateItems items_;
    int downloads_ = 0;
};

} // namespace kmx
