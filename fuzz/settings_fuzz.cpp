// Feeds arbitrary bytes to the loaders of the dealer's files: the distribution profile (record,
// picture lengths and pictures), the language file and the translators' table. Every input must
// load what it can and end in true or false, never a crash, a hang or a read outside the bytes.
#include "LanguageTable.h"
#include "TSYSResources.h"
#include "TSoftDistribution.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kmx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exact-size heap copies, so AddressSanitizer sees any read past the end.
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    TSoftDistribution profile;
    profile.LoadFromBytes(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Whatever was read must be writable again, and read back to the same record.
    QByteArray again;
    if (profile.SaveToBytes(again)) {
        TSoftDistribution copy;
        if (!copy.LoadFromBytes(again) || copy.SoftStatement != profile.SoftStatement ||
            copy.SoftTitleImageData != profile.SoftTitleImageData) {
            std::abort();
        }
    }

    static const int builtIns = TSYSResources().Count();
    TSYSResources resources;
    resources.LoadFromStream(bytes);
    if (resources.Count() < builtIns) { // the built-in entries are always there
        std::abort();
    }
    resources.GetMessageText(99999, "x");

    std::string table;
    LanguageFileToTable(bytes, table);
    std::string languageFile;
    TableToLanguageFile(table, languageFile);
    TableToLanguageFile(bytes, languageFile);
    return 0;
}
