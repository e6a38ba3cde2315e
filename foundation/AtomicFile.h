#pragma once

#include <string>
#include <string_view>

namespace kmx {

// Writes `content` as the whole of `fileName` through a temporary file in the same folder that is
// flushed to disk and then renamed over the target, so a crash or a full disk never leaves a
// half-written file: either the old content or the new one. False plus a text on failure (the old
// file is then untouched).
bool WriteFileAtomically(const std::string& fileName, std::string_view content, std::string* errorText = nullptr);

// Reads a whole file; false when it cannot be opened.
bool ReadWholeFile(const std::string& fileName, std::string& content);

} // namespace kmx
