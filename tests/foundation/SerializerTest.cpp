/*
 * Tests the binary record format. Records declare their fields through KMX_RECORD and a static
 * property table, and TSerializer writes those fields in a sorted wire order, with a fixed width
 * for each kind and a length prefix for text. Decoding reports exact error messages, checked here.
 * Further cases cover WriteToBuf's capacity rule, empty input to an extended collection item, and
 * copying and reading properties by name without regard to case.
 */
#include "TCollectionItemEx.h"
#include "TQxCollectionItem.h"
#include "TSerializer.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kmx;

namespace {

struct Person : TQxCollectionItem
{
    KMX_RECORD(Person)
public:
    std::string Name;
    int32_t Age = 0;
};

const TPropertyTable& Person::StaticProperties()
{
    // The function-local static builds the table once, on first use. The listing order here does
    // not decide the wire order; WireOrder derives that.
    static const TPropertyTable table{KMX_PROP(Person, Name), KMX_PROP(Person, Age)};
    return table;
}

enum class Colour : int32_t
{
    Red,
    Green,
    Blue
};

// One property of every kind, declared out of wire order on purpose.
struct AllKinds : TCollectionItemEx
{
    KMX_RECORD(AllKinds)
public:
    std::string reserved_1;
    double Rate = 0;
    int8_t Tiny = 0;
    uint8_t UTiny = 0;
    int16_t Short = 0;
    int64_t Big = 0;
    bool Flag = false;
    Colour Hue = Colour::Red;
    float Single = 0;
    double dtOpen = 0;
    std::u16string Wide;
    int32_t Qty = 0;
    int32_t QtyMax = 0;
    int32_t _under = 0;
    int32_t A9 = 0;
};

const TPropertyTable& AllKinds::StaticProperties()
{
    // QtyMax is listed before Qty, so the sort itself must put the shorter prefix Qty first.
    // dtOpen is registered through KMX_PROP_DT.
    static const TPropertyTable table{
        KMX_PROP(AllKinds, reserved_1), KMX_PROP(AllKinds, Rate),   KMX_PROP(AllKinds, Tiny),
        KMX_PROP(AllKinds, UTiny),      KMX_PROP(AllKinds, Short),  KMX_PROP(AllKinds, Big),
        KMX_PROP(AllKinds, Flag),       KMX_PROP(AllKinds, Hue),    KMX_PROP(AllKinds, Single),
        KMX_PROP_DT(AllKinds, dtOpen),  KMX_PROP(AllKinds, Wide),   KMX_PROP(AllKinds, QtyMax),
        KMX_PROP(AllKinds, Qty),        KMX_PROP(AllKinds, _under), KMX_PROP(AllKinds, A9),
    };
    return table;
}

std::string encode(const TRecord& record)
{
    std::string bytes;
    // Returns one record's encoding by value, so tests can compare whole byte strings.
    TSerializer::Encode(record, bytes);
    return bytes;
}

} // namespace

TEST(Serializer, NameAndAgeEncodeAsTheDesignExampleSays)
{
    Person p;
    p.Name = "AB";
    p.Age = 7;
    // Age comes first in wire order (A before N) as the bytes 07 00 00 00. Name follows as a
    // 4-byte length of 2 and then the bytes A and B: 10 bytes in all.
    EXPECT_EQ(encode(p), std::string("\x07\x00\x00\x00\x02\x00\x00\x00\x41\x42", 10));
}

TEST(Serializer, WireOrderMasksCaseAndPutsPrefixesFirst)
{
    std::vector<std::string> names;
    // WireOrder yields the properties in the sequence Encode writes them, which the byte offsets
    // in later tests depend on.
    for (const auto& prop : AllKinds::StaticProperties().WireOrder()) {
        names.emplace_back(prop.name);
    }
    // A9 before Big (digits before letters), Qty before QtyMax, Rate before reserved_1 (case
    // masked, then a before e), _under last ("_" after every letter).
    const std::vector<std::string> expected = {"A9",     "Big",    "dtOpen", "Flag",       "Hue",
                                               "Qty",    "QtyMax", "Rate",   "reserved_1", "Short",
                                               "Single", "Tiny",   "UTiny",  "Wide",       "_under"};
    EXPECT_EQ(names, expected);
}

TEST(Serializer, EveryKindRoundTripsWithItsWidth)
{
    AllKinds a;
    a.reserved_1 = "\xC9\xCF\xBA\xA3"; // GBK bytes stay as they are
    a.Rate = 1.25;
    a.Tiny = -5;
    a.UTiny = 250;
    a.Short = -30000;
    a.Big = -1234567890123LL;
    a.Flag = true;
    a.Hue = Colour::Blue;
    a.Single = 0.5f;
    a.dtOpen = 46000.75;
    a.Wide = u"K\u4E2D";
    a.Qty = 3;
    a.QtyMax = 9;
    a._under = -1;
    a.A9 = 42;

    std::string bytes = encode(a);
    // 4 (A9) + 8 + 8 + 4 (Flag) + 4 (Hue) + 4 + 4 + 8 + (4+4) + 2 + 4 + 1 + 1 + (4+2*2) + 4
    EXPECT_EQ(bytes.size(), 4u + 8 + 8 + 4 + 4 + 4 + 4 + 8 + 8 + 2 + 4 + 1 + 1 + 8 + 4);
    // EncodedSize must predict the same 72 bytes without encoding.
    EXPECT_EQ(bytes.size(), TSerializer::EncodedSize(a));

    AllKinds b;
    size_t consumed = 0;
    // consumed equal to the size shows that Decode read every byte. Re-encoding b to the same
    // bytes checks every field at once.
    ASSERT_TRUE(TSerializer::Decode(b, bytes.data(), bytes.size(), consumed));
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(encode(b), bytes);
    EXPECT_EQ(b.reserved_1, a.reserved_1);
    EXPECT_EQ(b.Wide, a.Wide);
    EXPECT_EQ(b.Hue, Colour::Blue);
    EXPECT_EQ(b.Big, a.Big);
    EXPECT_TRUE(b.Flag);
}

TEST(Serializer, EnumerationKeepsTheLowEightBits)
{
    AllKinds a;
    // 0x1FF names no Colour; only its low eight bits, 0xFF, reach the wire.
    a.Hue = static_cast<Colour>(0x1FF);
    std::string bytes = encode(a);
    // Flag (4 bytes) follows A9, Big, dtOpen: Hue is at 4 + 8 + 8 + 4.
    uint32_t onWire = 0;
    // On a little-endian host, 0xFF here means the bytes FF 00 00 00, so the upper bits of 0x1FF
    // were dropped.
    std::memcpy(&onWire, bytes.data() + 24, 4);
    EXPECT_EQ(onWire, 0xFFu);
    // Writing 02 07 makes the field 0x0702 on the wire. The reader keeps only the low byte, so Hue
    // reads back as 2.
    bytes[24] = '\x02';
    bytes[25] = '\x07'; // high bits on the wire are dropped by the reader
    AllKinds b;
    size_t consumed = 0;
    ASSERT_TRUE(TSerializer::Decode(b, bytes.data(), bytes.size(), consumed));
    EXPECT_EQ(static_cast<int32_t>(b.Hue), 2);
}

TEST(Serializer, TextLengths)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool ok;
        std::string name;
        const char* error;
    };
    const std::string age("\x07\x00\x00\x00", 4);
    // Person's wire order puts the 4-byte Age first, so each case starts with Age 7 and then tests
    // Name's length field. A length of 64 exceeds the whole 10-byte buffer and is reported with
    // its number. A length of 5 is within 10, but only 2 bytes remain, so the message is the
    // generic one.
    const Case cases[] = {
        {"empty text is four zero bytes", age + std::string(4, '\0'), true, "", ""},
        {"length -1 reads as empty", age + std::string("\xFF\xFF\xFF\xFF", 4), true, "", ""},
        {"length above the whole buffer", age + std::string("\x40\x00\x00\x00", 4) + "AB", false, "",
         "Stream read error: Invalid string length \"64"},
        {"length within the buffer but past the end", age + std::string("\x05\x00\x00\x00", 4) + "AB", false, "",
         "Stream read error"},
        {"length field cut short", age + std::string("\x02\x00", 2), false, "", "Stream read error"},
        {"integer cut short", std::string("\x07\x00", 2), false, "", "Stream read error"},
    };
    for (const auto& c : cases) {
        Person p;
        // Name starts as old, so a successful empty read must really overwrite it.
        p.Name = "old";
        size_t consumed = 0;
        std::string error;
        bool ok = TSerializer::Decode(p, c.bytes.data(), c.bytes.size(), consumed, &error);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok) {
            EXPECT_EQ(p.Name, c.name) << c.what;
            EXPECT_EQ(consumed, c.bytes.size()) << c.what;
        } else {
            // Messages are compared whole, not by prefix.
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

TEST(Serializer, WriteToBufFitsExactlyAndRefusesOneByteLess)
{
    Person p;
    p.Name = "AB";
    p.Age = 7;
    char buffer[16];
    std::memset(buffer, 'z', sizeof buffer);
    size_t written = 0;
    // Person encodes to 10 bytes, so a capacity of 9 is refused and leaves buffer[0] as 'z'. A
    // capacity of 10 succeeds with written set to 10.
    EXPECT_FALSE(p.WriteToBuf(buffer, 9, written));
    EXPECT_EQ(buffer[0], 'z') << "a refused write leaves the buffer untouched";
    EXPECT_TRUE(p.WriteToBuf(buffer, 10, written));
    EXPECT_EQ(written, 10u);
}

TEST(Serializer, CollectionItemExRefusesEmptyInput)
{
    AllKinds a;
    size_t consumed = 0;
    // An empty buffer is refused instead of being read as a record of defaults.
    EXPECT_FALSE(a.ReadObjectFromBuf("", 0, consumed));
}

TEST(Record, AssignCopiesByNameAndSkipsExceptions)
{
    Person a;
    a.Name = "Zed";
    a.Age = 40;
    Person b;
    // The exception list names age in lower case and Age is still skipped, so the names compare
    // without case. Name is copied.
    a.AssignTo(b, {"age"});
    EXPECT_EQ(b.Name, "Zed");
    EXPECT_EQ(b.Age, 0);
    EXPECT_EQ(a.GetPropAsText("AGE"), "40");
    EXPECT_TRUE(b.SetTextProp("name", "Ann"));
    // SetTextProp sets only text properties. Age is an integer, so the call fails and Name keeps
    // Ann.
    EXPECT_FALSE(b.SetTextProp("Age", "1")) << "not a text property";
    EXPECT_EQ(b.Name, "Ann");
}
