#pragma once

#include "TUpdateItem.h"

#include <string>
#include <vector>

namespace kmx {

// The dealer's side of the update: describes every file of an installation folder as an update
// list entry. The folder is uploaded to the update server below `sourceFolder`; each entry names
// the file, its folder on the server (SourcePath, from the server's root), its folder below the
// program folder (DesPath, empty for the program folder itself), its size, MD5 and file version.
// Paths in the list use "\" like every list the dealer's tools write. Entries come in the order of
// their relative paths. Files matching one of `excludes` (shell patterns tried on the relative path
// and on the bare name), symbolic links and the updater's unfinished downloads are left out.
struct TUpdateListBuilder
{
    std::string Folder;
    std::string SourceFolder;
    std::vector<std::string> Excludes;

    // Fills `items` (cleared first). False with a text when the folder cannot be read, or a file
    // cannot be read or is too large for the list's 32-bit size field.
    bool Build(TUpdateItems& items, std::string* errorText = nullptr) const;
};

} // namespace kmx
