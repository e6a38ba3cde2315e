#pragma once

#include <string>
#include <string_view>

namespace kmx {

// Paths of the update list come from the dealer's server and use "\" (Windows) or "/". These
// routines turn them into the paths the updater uses and refuse every path that could reach
// outside the program folder or smuggle a command into the FTP session.

// Every "\" turned into "/" and every run of slashes collapsed into one.
std::string FixUpdatePath(std::string_view path);

// The server path of a list entry: SourcePath and FileName joined and fixed. False with a text when
// the result is empty or holds a control character (a CR or LF would end the FTP command early).
bool MakeRemotePath(std::string_view sourcePath,
                    std::string_view fileName,
                    std::string* remotePath,
                    std::string* errorText = nullptr);

// Fixes a path given alone (the list file named in the profile); the same refusals as above.
bool MakeRemotePath(std::string_view path, std::string* remotePath, std::string* errorText = nullptr);

// The local file of a list entry: programFolder/DesPath/FileName, fixed, without a trailing slash.
// Refused (false with a text, nothing written) when DesPath or FileName is absolute (a leading
// slash), names a drive ("C:"), holds a ".." step or a control character, or when FileName is empty
// or names a folder, so that an entry can never write outside the program folder. An empty DesPath
// puts the file directly into the program folder.
bool MakeLocalPath(std::string_view programFolder,
                   std::string_view desPath,
                   std::string_view fileName,
                   std::string* localPath,
                   std::string* errorText = nullptr);

} // namespace kmx
