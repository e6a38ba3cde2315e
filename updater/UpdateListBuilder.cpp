/*
 * Builds an update list from a folder on disk. Build walks the folder, keeps the regular files
 * that are not excluded and sorts their relative paths. It then turns each path into a TUpdateItem
 * with its size, MD5 and version, stopping at the first file that cannot be read.
 */
#include "UpdateListBuilder.h"

#include "Md5.h"
#include "OsUtils.h"
#include "TUpdateCheck.h"
#include "UpdatePaths.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fnmatch.h>

namespace kmx {

namespace {

std::string backslashes(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool excluded(const std::vector<std::string>& patterns, const std::string& relative, const std::string& name)
{
    for (const std::string& pattern : patterns) {
        // With fnmatch flags 0 a '*' also matches '/', so *.log tried on the relative path
        // logs/a.log already matches.
        if (::fnmatch(pattern.c_str(), relative.c_str(), 0) == 0 || ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

bool TUpdateListBuilder::Build(TUpdateItems& items, std::string* errorText) const
{
    namespace fs = std::filesystem;
    auto fail = [&](const std::string& text) {
        if (errorText) {
            *errorText = text;
        }
        return false;
    };
    items.Clear();
    std::error_code ec;
    fs::path root(Folder);
    if (!fs::is_directory(root, ec)) {
        return fail("\"" + Folder + "\" is not a folder");
    }
    std::vector<std::string> files;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status does not follow links, so a link is not a regular file and is skipped; a
        // status error leaves ec set, which ends the walk and is reported below as a read failure.
        fs::file_status status = it->symlink_status(ec);
        if (ec || !fs::is_regular_file(status)) {
            continue;
        }
        std::string relative = it->path().lexically_relative(root).generic_string();
        std::string name = it->path().filename().string();
        if (name.ends_with(TUpdateCheck::kDownloadSuffix) || excluded(Excludes, relative, name)) {
            continue;
        }
        files.push_back(relative);
    }
    if (ec) {
        return fail("cannot read \"" + Folder + "\": " + ec.message());
    }
    // Sorting gives the same entry order for the same folder on every run.
    std::sort(files.begin(), files.end());

    for (const std::string& relative : files) {
        fs::path path = root / relative;
        std::string folder = fs::path(relative).parent_path().generic_string();
        uintmax_t size = fs::file_size(path, ec);
        if (ec) {
            return fail("cannot read \"" + path.string() + "\": " + ec.message());
        }
        // FileSize is a 32-bit signed field, so files above 2,147,483,647 bytes cannot be listed.
        if (size > static_cast<uintmax_t>(INT32_MAX)) {
            return fail("\"" + path.string() + "\" is too large for an update list");
        }
        std::string digest;
        std::string text;
        if (!Md5OfFile(path.string(), &digest, &text)) {
            return fail(text);
        }
        TUpdateItem* item = items.Add();
        item->FileName = path.filename().string();
        item->DesPath = backslashes(folder);
        item->SourcePath = backslashes(FixUpdatePath("/" + SourceFolder + "/" + folder));
        if (item->SourcePath.size() > 1 && item->SourcePath.back() == '\\') {
            item->SourcePath.pop_back();
        }
        item->FileSize = static_cast<int32_t>(size);
        item->CheckSum = digest;
        item->NeedRestart = 0;
        std::string version = GetFileVersion(path.string());
        // A version reported as -1 is stored as an empty Version.
        item->Version = version == "-1" ? std::string() : version;
    }
    return true;
}

} // namespace kmx
