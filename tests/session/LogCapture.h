#pragma once

// Points the debug log at a fresh file for the lifetime of the object and reads it back.

#include "DebugLog.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kmx::test {

class LogCapture
{
public:
    LogCapture()
    {
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("kmx_session_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".log");
        std::filesystem::remove(path_);
        SetLogFileName(path_.string());
    }
    ~LogCapture()
    {
        SetLogFileName("");
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const
    {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path path_;
};

} // namespace kmx::test
