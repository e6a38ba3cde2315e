/*
 * Runs the update check behind the splash window and can start the installed program afterwards.
 * Run connects the FTP client, downloads the update list into items_ and hands each entry to
 * UpdateItem. UpdateItem validates the entry's paths, skips a file whose MD5 already matches, and
 * otherwise calls ReplaceByDownload to fetch, verify and rename the file into place. Progress
 * events of ftp_ reach the public callbacks, and status lines reach OnStatus.
 */
#include "TUpdateCheck.h"

#include "DebugLog.h"
#include "Md5.h"
#include "UpdatePaths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// The started program inherits the updater's own environment through this process-wide variable.
extern char** environ;

namespace kmx {

namespace {

// Stores the text only when the caller asked for one and always returns false, so a failure path
// can end with return setError(...).
bool setError(std::string* errorText, const std::string& text)
{
    if (errorText) {
        *errorText = text;
    }
    return false;
}

// Digests compare without regard to case and only at equal length, so upper- and lower-case hex
// spellings of one digest match.
bool sameDigest(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// A file new to the installation gets the executable bits when it is a program (ELF or script).
mode_t modeForNewFile(const std::string& fileName)
{
    char head[4] = {};
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened reads as zero bytes and so gets 0644; the ELF test needs all
    // four bytes, the script test only the first two.
    ssize_t n = fd >= 0 ? ::read(fd, head, sizeof(head)) : 0;
    if (fd >= 0) {
        ::close(fd);
    }
    bool program = (n == 4 && std::memcmp(head,
                                          "\x7f"
                                          "ELF",
                                          4) == 0) ||
                   (n >= 2 && head[0] == '#' && head[1] == '!');
    return program ? 0755 : 0644;
}

} // namespace

TUpdateCheck::TUpdateCheck(std::string programFolder, TUpdateProfile profile, TUpdaterSettings settings)
    : programFolder_(std::move(programFolder)), profile_(std::move(profile)), settings_(std::move(settings))
{
    // The lambdas read the public callbacks at call time, so a caller may set OnWorkBegin and the
    // others after construction; ftp_'s handlers stay bound to this instance.
    ftp_.OnWorkBegin = [this](int64_t maximum) {
        if (OnWorkBegin) {
            OnWorkBegin(maximum);
        }
    };
    ftp_.OnWork = [this](int64_t position) {
        if (OnWork) {
            OnWork(position);
        }
    };
    ftp_.OnWorkEnd = [this] {
        if (OnWorkEnd) {
            OnWorkEnd();
        }
    };
}

void TUpdateCheck::Status(const std::string& text)
{
    if (OnStatus) {
        OnStatus(text);
    }
}

bool TUpdateCheck::ProgramExists(const char* name) const
{
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(programFolder_) / name, ec);
}

// Client is tried before manager here, while ChooseProgram tries manager first: with both the
// manager and the terminal installed, the client list is fetched and the manager is started.
std::string TUpdateCheck::ChooseListFile() const
{
    if (ProgramExists(kAdminProgram)) {
        return profile_.AdminUpdateFile;
    }
    if (ProgramExists(kClientProgram)) {
        return profile_.ClientUpdateFile;
    }
    return profile_.ManageUpdateFile;
}

std::string TUpdateCheck::ChooseProgram() const
{
    if (ProgramExists(kAdminProgram)) {
        return kAdminProgram;
    }
    if (ProgramExists(kManagerProgram)) {
        return kManagerProgram;
    }
    return kClientProgram;
}

bool TUpdateCheck::StartProgram(const std::string& name, pid_t* pid, std::string* errorText) const
{
    std::string path = (std::filesystem::path(programFolder_) / name).string();
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: the program outlives the updater and is not ended with its terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child changes to the program folder before the program runs, through a non-portable
    // spawn extension.
    posix_spawn_file_actions_addchdir_np(&actions, programFolder_.c_str());
    std::string arg0 = name;
    std::string arg1 = kStartSwitch;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t child = 0;
    int rc = ::posix_spawn(&child, path.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number instead of setting errno, so rc itself goes to
    // strerror.
    if (rc != 0) {
        std::string text = "cannot start \"" + path + "\": " + std::strerror(rc);
        WriteLog("kmxtum: " + text);
        return setError(errorText, text);
    }
    if (pid) {
        *pid = child;
    }
    return true;
}

bool TUpdateCheck::Run(std::string* errorText)
{
    downloads_ = 0;
    auto fail = [&](const std::string& text) {
        WriteLog("kmxtum: " + text);
        return setError(errorText, text);
    };
    Status("Checking for application update...");
    ftp_.Host = profile_.UpdateHost;
    ftp_.Port = profile_.UpdatePort;
    ftp_.UserName = settings_.UserName;
    ftp_.Password = settings_.Password;
    std::string text;
    if (!ftp_.Connect(&text)) {
        return fail("login to the update server as \"" + settings_.UserName + "\" failed: " + text);
    }

    // The list is emptied first: when no list name is set, or the server's list is empty or
    // absent, the loop below has nothing to do and Run returns true.
    items_.Clear();
    std::string listFile = ChooseListFile();
    if (!listFile.empty()) {
        std::string remoteList;
        if (!MakeRemotePath(listFile, &remoteList, &text)) {
            return fail("update list: " + text);
        }
        int64_t size = -1;
        if (!ftp_.Size(remoteList, size, &text)) {
            return fail("update list size: " + text);
        }
        // No list on the server counts as an empty list.
        if (size > 0) {
            std::string content;
            if (!ftp_.DownloadToMemory(remoteList, size, kMaxListBytes, content, &text)) {
                return fail("update list download: " + text);
            }
            // A record that does not decode only cuts the list short: the entries decoded before
            // it are still checked and the run goes on.
            if (!items_.LoadFromStream(content)) {
                WriteLog("kmxtum: update list \"" + remoteList + "\" ends in a record that does not decode; " +
                         std::to_string(items_.Count()) + " entries read");
            }
        }
    }

    Status("Check update files...");
    // Entries are handled in list order and the first failure ends the run; files already replaced
    // stay replaced.
    for (int i = 0; i < items_.Count(); ++i) {
        if (!UpdateItem(*items_.Items(i), &text)) {
            return fail(text);
        }
    }
    return true;
}

bool TUpdateCheck::UpdateItem(const TUpdateItem& item, std::string* errorText)
{
    std::string remotePath;
    std::string localPath;
    std::string text;
    if (!MakeRemotePath(item.SourcePath, item.FileName, &remotePath, &text) ||
        !MakeLocalPath(programFolder_, item.DesPath, item.FileName, &localPath, &text)) {
        return setError(errorText, "update entry refused: " + text);
    }
    std::error_code ec;
    // A present file with the listed MD5 is left alone without asking the server; a file whose
    // digest cannot be computed or differs falls through to a download.
    if (std::filesystem::exists(localPath, ec)) {
        std::string digest;
        if (Md5OfFile(localPath, &digest) && sameDigest(digest, item.CheckSum)) {
            return true;
        }
    }
    int64_t size = -1;
    if (!ftp_.Size(remotePath, size, &text)) {
        return setError(errorText, "size of \"" + remotePath + "\": " + text);
    }
    // A remote size of zero or less is treated as nothing to fetch, and the local file is kept.
    if (size <= 0) {
        return true;
    }
    return ReplaceByDownload(remotePath, size, localPath, item.CheckSum, errorText);
}

bool TUpdateCheck::ReplaceByDownload(const std::string& remotePath,
                                     int64_t remoteSize,
                                     const std::string& localPath,
                                     const std::string& checkSum,
                                     std::string* errorText)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(localPath).parent_path(), ec);
    // The temporary file sits in the target's own folder, so the rename below stays within one
    // filesystem.
    std::string temp = localPath + kDownloadSuffix;
    std::string text;
    // Every failure after the download starts removes the temporary file and leaves the old file
    // untouched.
    auto discard = [&](const std::string& why) {
        ::unlink(temp.c_str());
        return setError(errorText, why);
    };
    if (!ftp_.DownloadToFile(remotePath, remoteSize, temp, &text)) {
        return discard("download of \"" + remotePath + "\" failed: " + text);
    }
    std::string digest;
    if (!Md5OfFile(temp, &digest, &text)) {
        return discard(text);
    }
    if (!sameDigest(digest, checkSum)) {
        return discard("\"" + remotePath + "\" arrived with MD5 " + digest + " instead of " + checkSum +
                       "; the old file is kept");
    }
    struct stat old = {};
    // A replaced file keeps its old permission bits, setuid, setgid and sticky included (mask
    // 07777); a new file gets 0755 or 0644 from its downloaded content.
    mode_t mode = ::stat(localPath.c_str(), &old) == 0 ? (old.st_mode & 07777) : modeForNewFile(temp);
    ::chmod(temp.c_str(), mode);
    // A rename replaces the old file in one step: a crash leaves either the old or the new program.
    if (std::rename(temp.c_str(), localPath.c_str()) != 0) {
        return discard("cannot replace \"" + localPath + "\": " + std::strerror(errno));
    }
    ++downloads_;
    WriteLog("kmxtum: updated \"" + localPath + "\"");
    return true;
}

} // namespace kmx
