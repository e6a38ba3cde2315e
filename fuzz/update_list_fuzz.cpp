// Feeds arbitrary bytes to the update list decoder and the path checks of every entry it yields:
// no input may crash or hang, and no accepted entry may name a file outside the program folder.
#include "TUpdateItem.h"
#include "UpdatePaths.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kmx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string kFolder = "/opt/kmx";
    TUpdateItems list;
    list.LoadFromStream(std::string(reinterpret_cast<const char*>(data), size));
    for (int i = 0; i < list.Count(); ++i) {
        const TUpdateItem& item = *list.Items(i);
        std::string local;
        if (MakeLocalPath(kFolder, item.DesPath, item.FileName, &local)) {
            if (local.compare(0, kFolder.size() + 1, kFolder + "/") != 0 || local.find("/../") != std::string::npos ||
                local.ends_with("/..")) {
                std::abort();
            }
        }
        std::string remote;
        if (MakeRemotePath(item.SourcePath, item.FileName, &remote) &&
            remote.find_first_of("\r\n") != std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
