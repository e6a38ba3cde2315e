#pragma once

#include <string>
#include <string_view>

namespace kmx {

// Appends one line "<local date and time>;<message>" to the debug log. The log file is the
// program's own path with its extension replaced by ".log"; it is opened, appended to and closed
// for every line, so other readers can follow it. Never throws; a log that cannot be opened loses
// the line.
void WriteLog(std::string_view message) noexcept;

// printf-style formatting, then WriteLog.
void WriteLogFmt(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

// The file the log is written to. Tests and tools may point it elsewhere; an empty name restores
// the default beside the executable.
std::string LogFileName();
void SetLogFileName(const std::string& fileName);

// The running program's executable path and its folder (without a trailing slash).
std::string GetAppExePath();
std::string GetAppPath();

} // namespace kmx
