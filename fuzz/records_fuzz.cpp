// Feeds arbitrary bytes to the record and collection decoders: every input must end in true,
// false or a partial collection, never a crash, a hang or a read outside the given bytes.
#include "TCollectionEx.h"
#include "TQxCollection.h"
#include "TSerializer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace kmx;

namespace {

struct FuzzBill : TQxCollectionItem
{
    KMX_RECORD(FuzzBill)
public:
    std::string BillId, Symbol;
    std::u16string Note;
    int32_t Qty = 0;
    int8_t Tiny = 0;
    int16_t Short = 0;
    int64_t Big = 0;
    bool Flag = false;
    double Price = 0;
    float Single = 0;
};

const TPropertyTable& FuzzBill::StaticProperties()
{
    static const TPropertyTable table{
        KMX_PROP(FuzzBill, BillId), KMX_PROP(FuzzBill, Symbol), KMX_PROP(FuzzBill, Note), KMX_PROP(FuzzBill, Qty),
        KMX_PROP(FuzzBill, Tiny),   KMX_PROP(FuzzBill, Short),  KMX_PROP(FuzzBill, Big),  KMX_PROP(FuzzBill, Flag),
        KMX_PROP(FuzzBill, Price),  KMX_PROP(FuzzBill, Single),
    };
    return table;
}

struct FuzzEntry : TCollectionItemEx
{
    KMX_RECORD(FuzzEntry)
public:
    std::string ClassId, ResID, Resource;
};

const TPropertyTable& FuzzEntry::StaticProperties()
{
    static const TPropertyTable table{KMX_PROP(FuzzEntry, ClassId), KMX_PROP(FuzzEntry, ResID),
                                      KMX_PROP(FuzzEntry, Resource)};
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Decoders get an exact-size heap copy, so AddressSanitizer sees any read past the end.
    std::string bytes(reinterpret_cast<const char*>(data), size);

    TQxCollectionOf<FuzzBill> bills("TFuzzBills");
    bills.Sorted = 1;
    bills.SortProperty = "Qty";
    bills.ReadFromBuf(bytes.data(), bytes.size(), true);
    // Whatever decoded must encode again.
    std::string again = bills.WriteAll();
    if (bills.Count() > 0 && again.empty()) {
        std::abort();
    }

    TCollectionExOf<FuzzEntry> entries("TFuzzEntries");
    entries.ReadFromBuf(bytes.data(), bytes.size(), false, true);
    entries.LoadFromStream(bytes);

    FuzzBill one;
    size_t consumed = 0;
    if (TSerializer::Decode(one, bytes.data(), bytes.size(), consumed) && consumed > size) {
        std::abort();
    }
    return 0;
}
