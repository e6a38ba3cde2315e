/*
 * Provides small Linux services with Qt: checking and opening web addresses, playing a sound file
 * with an external player, reading a program's version and stopping another process by name.
 * Addresses pass through MakeWebUrl before OpenUrl hands them to the desktop or to xdg-open.
 * GetFileVersion scans a program file for the version tag and parses the text after it with
 * parseVersion. StopProcessByName scans /proc for a matching process of the same user, and
 * stopProcess checks the match again, sends SIGTERM, waits, and falls back to SIGKILL, using a
 * process descriptor when the kernel provides one.
 */
#include "OsUtils.h"

#include "DebugLog.h"
#include "TextUtils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace kmx {
namespace {

// The version block every Kamexa program carries (see DebugLog.cpp) starts with this text.
constexpr std::string_view kVersionTag = "KMX-FILEVERSION:";
// A program file larger than this is not searched for a version block.
constexpr std::uintmax_t kMaxVersionScanSize = 1024ull * 1024 * 1024;
// Milliseconds waitForEnd allows after SIGTERM before stopProcess sends SIGKILL; kKillWaitMs is
// the wait after SIGKILL.
constexpr int kStopWaitMs = 5000;
constexpr int kKillWaitMs = 2000;

// ASCII only: bytes outside a to z, including those of UTF-8 characters, are left unchanged, so
// the no-case comparisons fold ASCII letters only.
char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) {
            return false;
        }
    }
    return true;
}

bool containsNoCase(std::string_view text, std::string_view word)
{
    // An empty word matches at position 0, so it is found in any text, even an empty one.
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        if (equalNoCase(text.substr(i, word.size()), word)) {
            return true;
        }
    }
    return false;
}

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::string versionText(int major, int minor, int release, int build)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d.%d.%d.%d", major, minor, release, build);
    return buffer;
}

// Parses "a.b.c.d" followed by a zero byte at `text`; false for anything else.
bool parseVersion(std::string_view text, int parts[4])
{
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        int value = 0, digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 9) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        if (digits == 0 || pos >= text.size()) {
            return false;
        }
        const char expected = i < 3 ? '.' : '\0';
        if (text[pos] != expected) {
            return false;
        }
        ++pos;
        parts[i] = value;
    }
    return true;
}

// Executable path of a process, without the mark the kernel adds when the file was replaced.
std::string processExe(pid_t pid)
{
    std::error_code ec;
    // Any failure to read the link, such as for a process that has ended, gives an empty path,
    // which callers treat as no match.
    std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
    if (ec) {
        return std::string();
    }
    constexpr std::string_view deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
        exe.resize(exe.size() - deleted.size());
    }
    return exe;
}

bool exeMatches(pid_t pid, std::string_view exeName)
{
    const std::string exe = processExe(pid);
    // Only the file name is compared, case-insensitively, so a program of that name in any
    // directory matches.
    return !exe.empty() && equalNoCase(std::filesystem::path(exe).filename().string(), exeName);
}

int pidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    // Returns -1 when the call fails or the kernel lacks it; callers test for a negative value and
    // then use kill and polling instead.
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

bool sendSignal(int pidfd, pid_t pid, int signal)
{
#ifdef SYS_pidfd_send_signal
    // A signal sent through the descriptor reaches the opened process even if its pid has been
    // reused since; without a descriptor, kill goes to whatever process holds the pid.
    if (pidfd >= 0) {
        return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
    }
#endif
    return ::kill(pid, signal) == 0;
}

// Waits until the process has ended (a zombie counts as ended); true when it did in time.
bool waitForEnd(int pidfd, pid_t pid, int timeoutMs)
{
    if (pidfd >= 0) {
        pollfd fd{pidfd, POLLIN, 0};
        int result;
        do {
            result = ::poll(&fd, 1, timeoutMs);
        } while (result < 0 && errno == EINTR);
        return result > 0;
    }
    // Without process descriptors: the exe link disappears once the process has ended.
    for (int waited = 0; waited <= timeoutMs; waited += 20) {
        if (processExe(pid).empty()) {
            return true;
        }
        ::usleep(20000);
    }
    return false;
}

bool stopProcess(pid_t pid, std::string_view exeName, std::string* errorText)
{
    // Opened before the check below; a negative result only switches sendSignal and waitForEnd to
    // kill and polling.
    const int pidfd = pidfdOpen(pid);
    // The pid may have been reused between the scan and the open: check again what it runs.
    if (!exeMatches(pid, exeName)) {
        if (pidfd >= 0) {
            ::close(pidfd);
        }
        return true;
    }
    bool ended = false;
    // ESRCH means the process was gone before the signal, so the wait only confirms the end. Any
    // other failure, such as EPERM, goes straight to SIGKILL.
    if (sendSignal(pidfd, pid, SIGTERM) || errno == ESRCH) {
        ended = waitForEnd(pidfd, pid, kStopWaitMs);
    }
    if (!ended) {
        // The SIGKILL result is not checked; only the second wait decides the outcome.
        sendSignal(pidfd, pid, SIGKILL);
        ended = waitForEnd(pidfd, pid, kKillWaitMs);
    }
    if (pidfd >= 0) {
        ::close(pidfd);
    }
    if (!ended) {
        const std::string text = "cannot stop process " + std::to_string(pid) + " (" + std::string(exeName) + ")";
        WriteLog(text);
        if (errorText) {
            *errorText = text;
        }
    }
    return ended;
}

} // namespace

bool MakeWebUrl(std::string_view text, std::string* url)
{
    std::string address = Trim(text);
    if (address.empty()) {
        return false;
    }
    // An explicit other scheme (file://, ftp://) is refused rather than turned into a web address.
    if (address.find("://") != std::string::npos && !isWebScheme(QUrl(QString::fromStdString(address)))) {
        return false;
    }
    if (!containsNoCase(address, "http")) {
        address = "http://" + address;
    }
    QUrl parsed(QString::fromStdString(address), QUrl::TolerantMode);
    if (!isWebScheme(parsed) && address.find("://") == std::string::npos) {
        // "www.host/http-page" holds the scheme name but no scheme.
        parsed = QUrl(QString::fromStdString("http://" + address), QUrl::TolerantMode);
    }
    if (!parsed.isValid() || !isWebScheme(parsed) || parsed.host().isEmpty()) {
        return false;
    }
    if (url) {
        *url = parsed.toEncoded().toStdString();
    }
    return true;
}

bool OpenUrl(std::string_view text)
{
    std::string url;
    if (!MakeWebUrl(text, &url)) {
        WriteLog("OpenUrl: refused address " + std::string(text));
        return false;
    }
    const QUrl address = QUrl::fromEncoded(QByteArray::fromStdString(url));
    bool opened = false;
    // qobject_cast gives null when the application is not a QGuiApplication or there is no
    // application, and then xdg-open is started instead.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        opened = QDesktopServices::openUrl(address);
    } else {
        opened = QProcess::startDetached(QStringLiteral("xdg-open"), {address.toString(QUrl::FullyEncoded)});
    }
    if (!opened) {
        WriteLog("OpenUrl: no browser opened " + url);
    }
    return opened;
}

bool PlaySoundFile(const std::string& fileName)
{
    const QString file = QString::fromStdString(fileName);
    if (fileName.empty() || !QFileInfo(file).isFile()) {
        return false;
    }
    // The first player found is used even if it fails to start; later players are not tried.
    for (const char* player : {"paplay", "pw-play", "aplay"}) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(player));
        if (program.isEmpty()) {
            continue;
        }
        QProcess process;
        process.setProgram(program);
        process.setArguments({file});
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        return process.startDetached();
    }
    return false;
}

std::string GetFileVersion(const std::string& fileName, int* major, int* minor, int* release, int* build)
{
    int parts[4] = {0, 0, 0, 0};
    std::error_code ec;
    // equivalent compares file identity, so any path or link to the running executable takes the
    // compiled-in version. A missing file sets ec and makes this false, and fopen then gives "-1".
    if (!fileName.empty() && std::filesystem::equivalent(fileName, "/proc/self/exe", ec)) {
        parts[0] = KMX_VERSION_MAJOR;
        parts[1] = KMX_VERSION_MINOR;
        parts[2] = KMX_VERSION_RELEASE;
        parts[3] = KMX_VERSION_BUILD;
    } else {
        std::FILE* file = std::fopen(fileName.c_str(), "rb");
        if (!file) {
            return "-1";
        }
        const auto size = std::filesystem::file_size(fileName, ec);
        if (ec || size > kMaxVersionScanSize) {
            std::fclose(file);
            // A size that cannot be read gives "-1"; a file larger than 1 GiB gives an empty text.
            return ec ? "-1" : std::string();
        }
        // Read in blocks that overlap by the longest block text, so a block cut by a read is found.
        constexpr size_t kChunk = 1 << 20;
        constexpr size_t kOverlap = 64;
        std::string window;
        std::vector<char> buffer(kChunk);
        bool found = false, failed = false;
        size_t got;
        while (!found && (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
            window.append(buffer.data(), got);
            // Each tag in the window is tried in turn, so a tag followed by other text does not
            // hide a later valid one.
            for (size_t at = window.find(kVersionTag); at != std::string::npos; at = window.find(kVersionTag, at + 1)) {
                if (parseVersion(std::string_view(window).substr(at + kVersionTag.size()), parts)) {
                    found = true;
                    break;
                }
            }
            // 64 bytes cover the 16-byte tag plus the longest accepted version text of 40 bytes
            // (four 9-digit parts with their separators). A version block split by a read is
            // therefore complete in the next window.
            if (window.size() > kOverlap) {
                window.erase(0, window.size() - kOverlap);
            }
        }
        failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) {
            return "-1";
        }
        if (!found) {
            return std::string();
        }
    }
    if (major) {
        *major = parts[0];
    }
    if (minor) {
        *minor = parts[1];
    }
    if (release) {
        *release = parts[2];
    }
    if (build) {
        *build = parts[3];
    }
    return versionText(parts[0], parts[1], parts[2], parts[3]);
}

bool StopProcessByName(std::string_view exeName, std::string* errorText)
{
    if (exeName.empty()) {
        if (errorText) {
            *errorText = "no program name";
        }
        return false;
    }
    DIR* proc = ::opendir("/proc");
    if (!proc) {
        if (errorText) {
            *errorText = "cannot list processes";
        }
        return false;
    }
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    pid_t match = 0;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        // Non-numeric entries such as "self" or "." leave end on a non-zero character and are
        // skipped.
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self) {
            continue;
        }
        struct stat info;
        const std::string dir = std::string("/proc/") + entry->d_name;
        // Only the user's own processes: another user's program is not ours to end.
        if (::stat(dir.c_str(), &info) != 0 || info.st_uid != me) {
            continue;
        }
        if (exeMatches(static_cast<pid_t>(pid), exeName)) {
            // The first match in directory order is stopped; any other instances keep running.
            match = static_cast<pid_t>(pid);
            break;
        }
    }
    ::closedir(proc);
    if (match == 0) {
        if (errorText) {
            *errorText = std::string(exeName) + " is not running";
        }
        return false;
    }
    return stopProcess(match, exeName, errorText);
}

} // namespace kmx
