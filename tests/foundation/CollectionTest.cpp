/*
 * Exercises the keyed record collections: TQxCollectionOf decoding and encoding serialized records
 * in buffers, lookup by property, keyed insertion, numeric sorting, batched update notices and
 * copying; TCollectionExOf saving to and loading from files; and a round trip through an in-memory
 * SQL table via TDataSet. Bill and Entry are small records whose StaticProperties tables list the
 * fields that the serializer and property-name lookups work on. The helpers bills and ids build an
 * encoded buffer and read back the BillId order. Each test builds its own collections, so no state
 * passes between tests.
 */
#include "AtomicFile.h"
#include "TCollectionEx.h"
#include "TDataSet.h"
#include "TQxCollection.h"
#include "TSerializer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace kmx;

namespace {

// A record with a string key, an integer, a double and a date-time held as a double;
// StaticProperties is defined below, so KMX_RECORD must supply its declaration.
struct Bill : TQxCollectionItem
{
    KMX_RECORD(Bill)
public:
    std::string BillId;
    int32_t Qty = 0;
    double Price = 0;
    double dtOpen = 0;
};

const TPropertyTable& Bill::StaticProperties()
{
    // dtOpen is listed with KMX_PROP_DT instead of KMX_PROP, marking its double as a date-time;
    // the function-local static builds the table once, on the first call.
    static const TPropertyTable table{KMX_PROP(Bill, BillId), KMX_PROP(Bill, Qty), KMX_PROP(Bill, Price),
                                      KMX_PROP_DT(Bill, dtOpen)};
    return table;
}

struct Entry : TCollectionItemEx
{
    KMX_RECORD(Entry)
public:
    std::string Key;
    std::string Value;
};

const TPropertyTable& Entry::StaticProperties()
{
    static const TPropertyTable table{KMX_PROP(Entry, Key), KMX_PROP(Entry, Value)};
    return table;
}

// Encodes one Bill per pair, back to back into one string, in the layout ReadFromBuf decodes; only
// BillId and Qty are set, the other fields keep their zero defaults.
std::string bills(std::initializer_list<std::pair<const char*, int>> items)
{
    std::string bytes;
    for (const auto& [id, qty] : items) {
        Bill b;
        b.BillId = id;
        b.Qty = qty;
        TSerializer::Encode(b, bytes);
    }
    return bytes;
}

// Lists BillId in index order, so a test can compare the whole order in one assertion.
std::vector<std::string> ids(const TQxCollectionOf<Bill>& c)
{
    std::vector<std::string> out;
    for (int i = 0; i < c.Count(); ++i) {
        out.push_back(c.Items(i)->BillId);
    }
    return out;
}

} // namespace

TEST(QxCollection, ReadFromBufDecodesEveryItemAndResortsWhenSorted)
{
    TQxCollectionOf<Bill> c("TBills");
    c.Sorted = 1;
    c.SortProperty = "BillId";
    std::string bytes = bills({{"B3", 1}, {"b1", 2}, {"B2", 3}});
    // With Sorted set and SortProperty BillId, the decoded items are re-sorted; b1 landing before
    // B2 and B3 shows the key comparison ignores case, since byte order would put both uppercase
    // keys first.
    ASSERT_TRUE(c.ReadFromBuf(bytes.data(), bytes.size(), true));
    EXPECT_EQ(ids(c), (std::vector<std::string>{"b1", "B2", "B3"}));
    // b1 was the second record decoded, so an id of 1 means ids start at 0 and stay with the item
    // through the re-sort.
    EXPECT_EQ(c.Items(0)->ItemId(), 1) << "item ids count in order of adding";

    EXPECT_TRUE(c.ReadFromBuf(bytes.data(), 0, true)) << "an empty buffer is a valid empty list";
    // The collection held three items before this read, so a count of 0 shows that passing true
    // replaces the contents instead of appending.
    EXPECT_EQ(c.Count(), 0);
}

TEST(QxCollection, PartialDecodeKeepsItemsBeforeTheBadOne)
{
    TQxCollectionOf<Bill> c("TBills");
    std::string bytes = bills({{"A", 1}, {"B", 2}});
    bytes.resize(bytes.size() - 3); // the second record is cut
    EXPECT_FALSE(c.ReadFromBuf(bytes.data(), bytes.size(), true));
    ASSERT_EQ(c.Count(), 2) << "the failing item stays added with what it read";
    EXPECT_EQ(c.Items(0)->BillId, "A");
    EXPECT_EQ(c.Items(1)->BillId, "B");
}

TEST(QxCollection, WriteToBufStopsAtTheFirstItemThatDoesNotFit)
{
    TQxCollectionOf<Bill> c("TBills");
    std::string bytes = bills({{"A", 1}, {"B", 2}});
    ASSERT_TRUE(c.ReadFromBuf(bytes.data(), bytes.size(), true));
    // The output is exactly as long as the encoding, so the first write fills it and must
    // reproduce the input bytes.
    std::string out(bytes.size(), '\0');
    size_t written = 0;
    EXPECT_TRUE(c.WriteToBuf(out.data(), out.size(), written));
    EXPECT_EQ(out, bytes);
    EXPECT_FALSE(c.WriteToBuf(out.data(), out.size() - 1, written));
    // One byte short, the second record no longer fits; written stops at the end of the first
    // record, half the total, because both records encode to the same length.
    EXPECT_EQ(written, bytes.size() / 2);
}

TEST(QxCollection, FindUnsortedReturnsTheLastMatch)
{
    TQxCollectionOf<Bill> c("TBills");
    c.Add()->BillId = "X";
    c.Add()->BillId = "y";
    c.Add()->BillId = "x";
    int index = -1;
    Bill* found = nullptr;
    // The property name matches regardless of case and so does the value, so X and x both match;
    // with the collection unsorted, the scan reports the later match at index 2.
    ASSERT_TRUE(c.Find("billid", "X", index, found));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(found, c.Items(2));
    EXPECT_FALSE(c.Find("BillId", "none", index, found));
    // On a miss in an unsorted collection, index comes back 0 and found comes back null.
    EXPECT_EQ(index, 0);
    EXPECT_EQ(found, nullptr);
}

TEST(QxCollection, FindSortedBinarySearchesAndReportsTheInsertionPoint)
{
    TQxCollectionOf<Bill> c("TBills");
    for (const char* id : {"D", "B", "F"}) {
        c.Add()->BillId = id;
    }
    // After sorting the order is B, D, F: the match on "d" lands at index 1, and the miss on E
    // reports 2, the place E would be inserted.
    c.Sort("BillId");
    int index = -1;
    Bill* found = nullptr;
    EXPECT_TRUE(c.Find("BillId", "d", index, found));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(c.Find("BillId", "E", index, found));
    EXPECT_EQ(index, 2);

    // A look-up by another property sorts by it first.
    c.Items(0)->Qty = 3;
    c.Items(1)->Qty = 1;
    c.Items(2)->Qty = 2;
    // By Qty the order becomes D(1), F(2), B(3), so finding 2 yields F, and SortProperty switches
    // to Qty.
    EXPECT_TRUE(c.Find("Qty", "2", index, found));
    EXPECT_EQ(c.SortProperty, "Qty");
    EXPECT_EQ(found->BillId, "F");
}

TEST(QxCollection, AddKeyedInsertsInOrderAndRefusesDuplicates)
{
    TQxCollectionOf<Bill> c("TBills");
    // Sorting the empty collection first fixes BillId as the order that AddKeyed keeps while
    // inserting.
    c.Sort("BillId");
    for (const char* id : {"M", "C", "X", "A"}) {
        ASSERT_NE(c.AddKeyed("BillId", id), nullptr) << id;
    }
    EXPECT_EQ(ids(c), (std::vector<std::string>{"A", "C", "M", "X"}));
    // "c" equals the existing "C" under the case-insensitive comparison, so it is refused with
    // null until AllowDuplicates is set.
    EXPECT_EQ(c.AddKeyed("BillId", "c"), nullptr);
    c.AllowDuplicates = 1;
    EXPECT_NE(c.AddKeyed("BillId", "c"), nullptr);
    EXPECT_EQ(c.Count(), 5);
}

TEST(QxCollection, SortsNumbersNumericallyAndNotifiesOnce)
{
    TQxCollectionOf<Bill> c("TBills");
    int notifications = 0;
    c.OnUpdate = [&](TQxCollection&, TQxCollectionItem* item) { ++notifications; };
    // BeginUpdate holds back OnUpdate while the four items are added; EndUpdate then fires it a
    // single time.
    c.BeginUpdate();
    for (int qty : {10, 9, 100, -1}) {
        c.Add()->Qty = qty;
    }
    c.EndUpdate();
    EXPECT_EQ(notifications, 1);
    // Qty is sorted as a number; as text, 10 and 100 would come before 9.
    c.Sort("Qty");
    std::vector<int> order;
    for (int i = 0; i < c.Count(); ++i) {
        order.push_back(c.Items(i)->Qty);
    }
    EXPECT_EQ(order, (std::vector<int>{-1, 9, 10, 100}));
}

TEST(QxCollection, AssignCopiesEveryItem)
{
    TQxCollectionOf<Bill> a("TBills");
    a.Add()->BillId = "one";
    a.Add()->Price = 1.5;
    TQxCollectionOf<Bill> b("TBills");
    b.Add();
    // b already held one item, and it ends with two, so Assign replaces the contents rather than
    // appending to them.
    b.Assign(a);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b.Items(0)->BillId, "one");
    EXPECT_EQ(b.Items(1)->Price, 1.5);
}

TEST(CollectionEx, FileRoundTripAndBadTailLoadsWhatItCan)
{
    // QTemporaryDir deletes the folder and its files when it goes out of scope.
    QTemporaryDir dir;
    TCollectionExOf<Entry> c("TEntries");
    c.FileName = dir.filePath("table.dat").toStdString();
    for (const char* key : {"a", "b", "c"}) {
        Entry* e = c.Add();
        e->Key = key;
        // Each Value starts with two non-ASCII bytes, to check that they survive the file
        // unchanged.
        e->Value = std::string("\xD6\xD0", 2) + key;
    }
    ASSERT_TRUE(c.SaveToFile());

    TCollectionExOf<Entry> loaded("TEntries");
    loaded.FileName = c.FileName;
    ASSERT_TRUE(loaded.LoadFromFile());
    ASSERT_EQ(loaded.Count(), 3);
    EXPECT_EQ(loaded.Items(2)->Value, std::string("\xD6\xD0", 2) + "c");

    std::string content;
    ASSERT_TRUE(ReadWholeFile(c.FileName, content));
    // Dropping the last byte damages only the third record.
    content.resize(content.size() - 1);
    ASSERT_TRUE(WriteFileAtomically(c.FileName, content));
    TCollectionExOf<Entry> partial("TEntries");
    partial.FileName = c.FileName;
    EXPECT_FALSE(partial.LoadFromFile());
    EXPECT_EQ(partial.Count(), 2) << "the record that failed is deleted again";

    TCollectionExOf<Entry> missing("TEntries");
    missing.Add()->Key = "kept";
    missing.FileName = dir.filePath("nothing.dat").toStdString();
    // A file that does not exist counts as success and leaves the existing items in place.
    EXPECT_TRUE(missing.LoadFromFile());
    EXPECT_EQ(missing.Count(), 1) << "a missing file leaves the collection unchanged";
}

TEST(CollectionEx, ReadFromBufAtFrontReversesAndWriteToBufRefusesShortBuffers)
{
    TCollectionExOf<Entry> c("TEntries");
    std::string bytes;
    for (const char* key : {"1", "2"}) {
        Entry e;
        e.Key = key;
        TSerializer::Encode(e, bytes);
    }
    // The fourth argument puts each decoded record at the front, so the two come out reversed,
    // with key 2 first.
    ASSERT_TRUE(c.ReadFromBuf(bytes.data(), bytes.size(), true, true));
    EXPECT_EQ(c.Items(0)->Key, "2");
    std::string out(bytes.size(), '\0');
    size_t written = 0;
    EXPECT_TRUE(c.WriteToBuf(out.data(), out.size(), written));
    EXPECT_FALSE(c.WriteToBuf(out.data(), out.size() - 1, written));
}

TEST(DataSet, CollectionRoundTripsThroughAnInMemoryTable)
{
    // A named in-memory connection can only be removed once no handle uses it: the inner block
    // destroys the TDataSet, and assigning an empty QSqlDatabase drops the last handle before
    // removeDatabase.
    QSqlDatabase db = TDataSet::OpenMemoryDatabase(QStringLiteral("collection-test"));
    {
        TDataSet table(db, QStringLiteral("Bills"));
        // Price carries a third argument of true, the read-only flag that the check on the loaded
        // Price relies on.
        ASSERT_TRUE(table.Create({{QStringLiteral("BillId"), TDataSet::FieldType::Text},
                                  {QStringLiteral("Qty"), TDataSet::FieldType::Integer},
                                  {QStringLiteral("Price"), TDataSet::FieldType::Float, true}}));
        TQxCollectionOf<Bill> c("TBills");
        Bill* b = c.Add();
        b->BillId = "\xB6\xA9\xB5\xA5"; // GBK
        b->Qty = 4;
        b->Price = 9.5;
        ASSERT_TRUE(c.SaveToDataSet(table));
        ASSERT_EQ(table.RecordCount(), 1);

        TQxCollectionOf<Bill> back("TBills");
        ASSERT_TRUE(back.LoadFromDataSet(table));
        ASSERT_EQ(back.Count(), 1);
        // The non-ASCII key comes back byte for byte through the table.
        EXPECT_EQ(back.Items(0)->BillId, b->BillId);
        EXPECT_EQ(back.Items(0)->Qty, 4);
        EXPECT_EQ(back.Items(0)->Price, 0) << "a read-only field is not written";

        table.ReadOnly = true;
        // Once the table is marked read-only, saving the collection fails.
        EXPECT_FALSE(c.SaveToDataSet(table));
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("collection-test"));
}
