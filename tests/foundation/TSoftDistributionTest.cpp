/*
 * Checks how TSoftDistribution profiles are saved and loaded. A file holds a property record
 * written in a fixed wire order, followed by the soft and company title pictures, each introduced
 * by a length. The tests cover round trips in several image formats, empty and unknown-format
 * pictures, damaged input, the 8192-byte record cap on both save and load, loading from missing
 * and written files, and AboutText marker substitution.
 */
#include "TSoftDistribution.h"
#include "GbkText.h"
#include "TSerializer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

using namespace kmx;

namespace {

// The smallest GIF: one white pixel.
const QByteArray kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00\x00,"
                      "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                      43);

// Fills a w×h image with one colour and encodes it in the named Qt format. A failed encode is only
// a non-fatal expectation, so the function still returns whatever bytes the buffer got.
QByteArray encodeImage(const char* format, QColor colour, int w = 4, int h = 3)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// Mixes string and integer properties, including a GBK-encoded name that must survive as bytes.
// UserRegUrl is the last property on the wire, and the damaged-file test checks it as proof the
// whole record was read. The statement uses the marker in two letter cases for AboutText.
TSoftDistribution sample()
{
    TSoftDistribution p;
    p.SoftName = QStringToGbk(QStringLiteral("卡美萨交易终端"));
    p.CompShortName = "KMX";
    p.TradeHost = "127.0.0.1";
    p.TradeHost5B = "10.0.0.5";
    p.TradePort = 4791;
    p.TickHPort5 = 4793;
    p.DataPort2 = 4793;
    p.UserRegType = 2;
    p.UserRegUrl = "reg";
    p.SoftStatement = "About <CompShortName>, by <compshortname>.";
    return p;
}

} // namespace

TEST(TSoftDistribution, WireOrderIsTheFileLayout)
{
    // The list is alphabetical ignoring case (CompanyName precedes CompHomepage, which plain byte
    // order would reverse). Adding, removing or renaming a property changes the file layout and
    // must be reflected here.
    const char* expected[] = {"AdminUpdateFile",
                              "ClientUpdateFile",
                              "CompanyName",
                              "CompHomepage",
                              "CompShortName",
                              "CustPayType",
                              "CustPayUrl",
                              "DataHost",
                              "DataHost2",
                              "DataPort",
                              "DataPort2",
                              "ImgCompTitleClassName",
                              "ImgSoftTitleClassName",
                              "ManageUpdateFile",
                              "SoftHelpUrl",
                              "SoftName",
                              "SoftStatement",
                              "TickHPort",
                              "TickHPort2",
                              "TickHPort3",
                              "TickHPort4",
                              "TickHPort5",
                              "TickPort",
                              "TickPort2",
                              "TickPort3",
                              "TickPort4",
                              "TickPort5",
                              "TradeHost",
                              "TradeHost2",
                              "TradeHost2B",
                              "TradeHost3",
                              "TradeHost3B",
                              "TradeHost4",
                              "TradeHost4B",
                              "TradeHost5",
                              "TradeHost5B",
                              "TradeHostB",
                              "TradeHostName",
                              "TradeHostName2",
                              "TradeHostName3",
                              "TradeHostName4",
                              "TradeHostName5",
                              "TradePort",
                              "TradePort2",
                              "TradePort3",
                              "TradePort4",
                              "TradePort5",
                              "UpdateHost",
                              "UpdatePort",
                              "UserRegType",
                              "UserRegUrl"};
    const auto& order = TSoftDistribution::StaticProperties().WireOrder();
    // Asserting the count first stops the indexed loop from reading past the expected array.
    ASSERT_EQ(order.size(), std::size(expected));
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i].name, expected[i]) << "position " << i;
    }
}

TEST(TSoftDistribution, RoundTripsRecordAndPicturesOfEveryFormat)
{
    // The formats are split across the two slots: GIF and BMP for the soft picture, JPEG and PNG
    // for the company picture.
    struct Case
    {
        QByteArray soft, comp;
    } cases[] = {
        {kGif, encodeImage("jpeg", Qt::red)},
        {encodeImage("bmp", Qt::blue), encodeImage("png", Qt::green)},
    };
    for (const auto& c : cases) {
        TSoftDistribution out = sample();
        out.SoftTitleImageData = c.soft;
        // The class name is derived from the bytes, so this relies on ImageClassNameFor
        // recognising each format by its content.
        out.ImgSoftTitleClassName = TSoftDistribution::ImageClassNameFor(c.soft);
        out.CompTitleImageData = c.comp;
        out.ImgCompTitleClassName = TSoftDistribution::ImageClassNameFor(c.comp);
        QByteArray file;
        ASSERT_TRUE(out.SaveToBytes(file));

        TSoftDistribution in;
        std::string error;
        ASSERT_TRUE(in.LoadFromBytes(file, &error)) << error;
        // Equal encoded sizes show the record has the same byte length. The loop then compares
        // every property as text and names the one that differs.
        EXPECT_EQ(TSerializer::EncodedSize(in), TSerializer::EncodedSize(out));
        for (const auto& prop : TSoftDistribution::StaticProperties().WireOrder()) {
            EXPECT_EQ(in.GetPropAsText(prop.name), out.GetPropAsText(prop.name)) << prop.name;
        }
        EXPECT_EQ(in.SoftTitleImageData, c.soft);
        EXPECT_EQ(in.CompTitleImageData, c.comp);
        // The class name is printed on failure to show which format did not decode.
        EXPECT_FALSE(in.SoftTitleImage.isNull()) << in.ImgSoftTitleClassName;
        EXPECT_FALSE(in.CompTitleImage.isNull()) << in.ImgCompTitleClassName;
    }
}

// Only the company slot is filled, so the loader must step over an empty first picture. The 7×5
// size proves the second picture was actually decoded.
TEST(TSoftDistribution, EmptyFirstPictureStillReadsTheSecond)
{
    TSoftDistribution out = sample();
    out.ImgCompTitleClassName = TSoftDistribution::kBitmap;
    out.CompTitleImageData = encodeImage("bmp", Qt::yellow, 7, 5);
    QByteArray file;
    ASSERT_TRUE(out.SaveToBytes(file));

    TSoftDistribution in;
    ASSERT_TRUE(in.LoadFromBytes(file));
    EXPECT_TRUE(in.SoftTitleImage.isNull());
    EXPECT_TRUE(in.SoftTitleImageData.isEmpty());
    EXPECT_EQ(in.CompTitleImage.size(), QSize(7, 5));
}

// The unknown class name leaves the soft picture undecoded, but its bytes must be skipped by
// length. Blue, rather than the first picture's red, shows the PNG that follows was read from the
// right offset.
TEST(TSoftDistribution, UnknownFormatNameSkipsItsBytes)
{
    TSoftDistribution out = sample();
    out.ImgSoftTitleClassName = "TMetafile";
    out.SoftTitleImageData = encodeImage("png", Qt::red);
    out.ImgCompTitleClassName = TSoftDistribution::kPngImage;
    out.CompTitleImageData = encodeImage("png", Qt::blue);
    QByteArray file;
    ASSERT_TRUE(out.SaveToBytes(file));

    TSoftDistribution in;
    ASSERT_TRUE(in.LoadFromBytes(file));
    EXPECT_TRUE(in.SoftTitleImage.isNull());
    EXPECT_EQ(in.CompTitleImage.pixelColor(0, 0), QColor(Qt::blue));
}

TEST(TSoftDistribution, DamagedFilesKeepWhatWasReadAndReportTheFault)
{
    TSoftDistribution out = sample();
    out.ImgSoftTitleClassName = TSoftDistribution::kGifImage;
    out.SoftTitleImageData = kGif;
    QByteArray good;
    ASSERT_TRUE(out.SaveToBytes(good));
    // Offset where the picture section starts, used to cut the file at known points.
    const qsizetype recordSize = static_cast<qsizetype>(TSerializer::EncodedSize(out));

    // A complete record followed by a length field larger than anything left in the file.
    QByteArray hugeLength = good.left(recordSize) + QByteArray("\xff\xff\xff\x7f", 4);
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool recordRead; // the last property on the wire arrived
    } cases[] = {
        {"empty", QByteArray(), false},
        {"cut inside the record", good.left(recordSize - 3), false},
        {"cut before the first length", good.left(recordSize), true},
        {"cut inside the first picture", good.left(recordSize + 10), true},
        {"cut before the second length", good.left(good.size() - 2), true},
        {"length beyond the file", hugeLength, true},
    };
    for (const auto& c : cases) {
        TSoftDistribution in;
        std::string error;
        EXPECT_FALSE(in.LoadFromBytes(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        // Only a record that arrived in full sets UserRegUrl, because it is the last property on
        // the wire.
        EXPECT_EQ(in.UserRegUrl == "reg", c.recordRead) << c.name;
        EXPECT_TRUE(in.CompTitleImage.isNull()) << c.name;
    }
}

TEST(TSoftDistribution, RecordBeyond8192BytesIsRefusedOnBothSides)
{
    TSoftDistribution big = sample();
    // The statement alone is over 8192 bytes, so saving fails and the error names the limit.
    big.SoftStatement.assign(9000, 'x');
    QByteArray file;
    std::string error;
    EXPECT_FALSE(big.SaveToBytes(file, &error));
    EXPECT_NE(error.find("8192"), std::string::npos);

    std::string record;
    // The record is encoded directly, bypassing the save check, so the loader's own size check is
    // what refuses it.
    TSerializer::Encode(big, record);
    // Zero bytes are appended after the record so the picture section is present and the refusal
    // comes from the record size.
    record.append(8, '\0');
    TSoftDistribution in;
    EXPECT_FALSE(in.LoadFromBytes(QByteArray::fromStdString(record)));
}

TEST(TSoftDistribution, FilesMissingOrWrittenAtomically)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("Distribution.dst").toStdString();
    TSoftDistribution p;
    p.TradePort = 7;
    // The temporary directory is new, so the file does not exist yet.
    EXPECT_FALSE(p.LoadFromFile(path));
    EXPECT_EQ(p.TradePort, 7) << "a missing profile leaves the fields as they are";

    // The sample is written to the file and read back into p, which still holds TradePort 7 from
    // before.
    ASSERT_TRUE(sample().SaveToFile(path));
    ASSERT_TRUE(p.LoadFromFile(path));
    EXPECT_EQ(p.TradeHost5B, "10.0.0.5");
    EXPECT_EQ(GbkToQString(p.SoftName), QStringLiteral("卡美萨交易终端"));
}

TEST(TSoftDistribution, AboutTextReplacesTheMarkerInAnyCase)
{
    // Both "<CompShortName>" and "<compshortname>" become "KMX".
    EXPECT_EQ(sample().AboutText(), "About KMX, by KMX.");
}
