/*
 * Appends time-stamped lines to a log file named by an override or derived from the running
 * executable's path. One function-local mutex guards both the override name and each append, and
 * WriteLog takes it only after LogFileName has released it, because std::mutex is not recursive.
 */
#include "DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

namespace kmx {
namespace {

// Two levels so the version macros are expanded before being turned into strings.
#define KMX_STRINGIFY2(x) #x
#define KMX_STRINGIFY(x) KMX_STRINGIFY2(x)
// The version block of every program that writes the log (every Kamexa program): GetFileVersion
// finds it in a program file, so the terminal can tell the version of another program file.
[[gnu::used]] const char kFileVersionBlock[] = "KMX-FILEVERSION:" KMX_STRINGIFY(KMX_VERSION_MAJOR) "." KMX_STRINGIFY(
    KMX_VERSION_MINOR) "." KMX_STRINGIFY(KMX_VERSION_RELEASE) "." KMX_STRINGIFY(KMX_VERSION_BUILD);

std::mutex& logMutex()
{
    // Function-local statics are built on first use, so logging from other static initialisers
    // finds them ready.
    static std::mutex mutex;
    return mutex;
}

std::string& overrideName()
{
    static std::string name;
    return name;
}

} // namespace

std::string GetAppExePath()
{
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::string GetAppPath()
{
    return std::filesystem::path(GetAppExePath()).parent_path().string();
}

std::string LogFileName()
{
    std::lock_guard lock(logMutex());
    if (!overrideName().empty()) {
        return overrideName();
    }
    std::filesystem::path exe(GetAppExePath());
    if (exe.empty()) {
        // Without a readable /proc/self/exe the log falls back to a fixed name relative to the
        // current directory.
        return "kamexa.log";
    }
    exe.replace_extension(".log");
    return exe.string();
}

void SetLogFileName(const std::string& fileName)
{
    std::lock_guard lock(logMutex());
    overrideName() = fileName;
}

void WriteLog(std::string_view message) noexcept
{
    try {
        const std::string fileName = LogFileName();
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);

        std::string line;
        line.reserve(message.size() + 24);
        line.append(stamp).append(";").append(message).append("\r\n");

        // The lock serialises appends from this process's threads so their lines do not
        // interleave.
        std::lock_guard lock(logMutex());
        if (std::FILE* file = std::fopen(fileName.c_str(), "ab")) {
            std::fwrite(line.data(), 1, line.size(), file);
            std::fclose(file);
        }
    } catch (...) {
        // The log must never take the caller down.
    }
}

void WriteLogFmt(const char* format, ...) noexcept
{
    try {
        va_list args;
        va_start(args, format);
        va_list copy;
        // vsnprintf consumes a va_list, so the sizing pass uses a copy and the real pass the
        // original.
        va_copy(copy, args);
        int needed = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (needed < 0) {
            va_end(args);
            return;
        }
        // One extra byte for the terminator vsnprintf writes; the view passed on leaves it out.
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        WriteLog(std::string_view(buffer.data(), static_cast<size_t>(needed)));
    } catch (...) {
    }
}

} // namespace kmx
