#pragma once

#include "TCollectionEx.h"

#include <cstdint>
#include <string>

namespace kmx {

// One entry of the dealer's update list: a file of the installation with the folder it lives in on
// the update server, the folder below the program folder it belongs in, and the MD5 of its current
// version. FileSize, NeedRestart and Version are carried for the dealer's tools and not used here.
class TUpdateItem : public TCollectionItemEx
{
    KMX_RECORD(TUpdateItem)
public:
    std::string FileName;
    std::string SourcePath;
    std::string DesPath;
    int32_t FileSize = 0;
    std::string CheckSum;
    int32_t NeedRestart = 0;
    std::string Version;
};

// The update list: the records one after another, no header and no count. A record that fails to
// decode ends the list.
class TUpdateItems : public TCollectionExOf<TUpdateItem>
{
public:
    // The updater never writes lists of this size; the cap keeps a runaway list from being written.
    static constexpr int kMaxWriteCount = 10000;

    TUpdateItems();

    // Fails at once when the list holds more than kMaxWriteCount items; otherwise as TCollectionEx.
    bool WriteToBuf(char* buffer, size_t capacity, size_t& written) override;
};

} // namespace kmx
