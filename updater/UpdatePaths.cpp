/*
 * Turns the paths in update list entries into server and local paths and refuses unsafe ones.
 * FixUpdatePath is the shared first step: it turns backslashes into slashes and collapses runs of
 * them. MakeRemotePath refuses only empty paths and control characters. MakeLocalPath also checks
 * DesPath and FileName segment by segment, then checks that the joined path starts inside the
 * program folder.
 */
#include "UpdatePaths.h"

#include "TextUtils.h"

#include <vector>

namespace kmx {

namespace {

bool setError(std::string* errorText, const std::string& text)
{
    if (errorText) {
        *errorText = text;
    }
    return false;
}

bool hasControlChar(std::string_view text)
{
    for (unsigned char c : text) {
        // Bytes are read unsigned, so bytes of 0x80 and above, as in non-ASCII names, do not count
        // as control characters.
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

bool isDriveSegment(std::string_view segment)
{
    // Any segment whose second character is a colon after an ASCII letter counts, such as C: or
    // d:data.
    return segment.size() >= 2 && segment[1] == ':' &&
           ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z'));
}

// Checks one relative part of a local path (DesPath or FileName) after fixing its slashes.
bool checkRelativePart(std::string_view what, std::string_view part, std::string* errorText)
{
    std::string fixed = FixUpdatePath(part);
    std::string quoted = std::string(what) + " \"" + std::string(part) + "\"";
    if (hasControlChar(part)) {
        return setError(errorText, quoted + " holds a control character");
    }
    // Tested after fixing, so a leading backslash counts as absolute too.
    if (!fixed.empty() && fixed.front() == '/') {
        return setError(errorText, quoted + " is an absolute path");
    }
    std::vector<std::string> segments;
    SplitText(fixed, "/", segments, false);
    for (const std::string& segment : segments) {
        if (segment == "..") {
            return setError(errorText, quoted + " leaves the program folder");
        }
        if (isDriveSegment(segment)) {
            return setError(errorText, quoted + " names a drive");
        }
    }
    return true;
}

} // namespace

std::string FixUpdatePath(std::string_view path)
{
    std::string fixed;
    fixed.reserve(path.size());
    for (char c : path) {
        if (c == '\\' || c == '/') {
            // Example: a\\b//c/ becomes a/b/c/; a leading or trailing separator is kept as a
            // single slash.
            if (!fixed.empty() && fixed.back() == '/') {
                continue;
            }
            c = '/';
        }
        fixed += c;
    }
    return fixed;
}

bool MakeRemotePath(std::string_view path, std::string* remotePath, std::string* errorText)
{
    std::string fixed = FixUpdatePath(path);
    if (fixed.empty() || fixed == "/") {
        return setError(errorText, "empty server path");
    }
    if (hasControlChar(fixed)) {
        return setError(errorText, "server path \"" + fixed + "\" holds a control character");
    }
    if (remotePath) {
        *remotePath = fixed;
    }
    return true;
}

bool MakeRemotePath(std::string_view sourcePath,
                    std::string_view fileName,
                    std::string* remotePath,
                    std::string* errorText)
{
    if (FixUpdatePath(fileName).empty()) {
        return setError(errorText, "empty file name");
    }
    // Example: SourcePath \pub\bin and FileName kmxpro join to \pub\bin/kmxpro, which fixes to
    // /pub/bin/kmxpro.
    std::string joined(sourcePath);
    joined += '/';
    joined.append(fileName);
    return MakeRemotePath(joined, remotePath, errorText);
}

bool MakeLocalPath(std::string_view programFolder,
                   std::string_view desPath,
                   std::string_view fileName,
                   std::string* localPath,
                   std::string* errorText)
{
    if (!checkRelativePart("DesPath", desPath, errorText) || !checkRelativePart("FileName", fileName, errorText)) {
        return false;
    }
    std::string name = FixUpdatePath(fileName);
    // A name that ends in a separator or in a . segment would name a folder, not a file.
    if (name.empty() || name.back() == '/' || name == "." || name.ends_with("/.")) {
        return setError(errorText, "FileName \"" + std::string(fileName) + "\" names no file");
    }
    std::string folder = ExcludeTrailingSlash(FixUpdatePath(programFolder));
    // Example: with folder /opt/kmx, a joined path /opt/kmxold/a shares the prefix but has 'o'
    // right after it and is refused; the path must also be longer than the folder plus one
    // separator.
    std::string local = JoinPath(folder, FixUpdatePath(desPath), name);
    // The checks above already keep the path inside; this catches anything they missed.
    if (folder.empty() || local.size() <= folder.size() + 1 || local.compare(0, folder.size(), folder) != 0 ||
        (folder != "/" && local[folder.size()] != '/')) {
        return setError(errorText, "\"" + local + "\" lies outside the program folder");
    }
    if (localPath) {
        *localPath = local;
    }
    return true;
}

} // namespace kmx
