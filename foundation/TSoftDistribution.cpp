/*
 * Reads and writes the dealer's distribution profile: one serialized record of branding, server
 * and update fields, followed by two length-prefixed picture blocks. The property table fixes the
 * record's wire order for TSerializer. LoadFromBytes decodes the record from the first
 * kMaxRecordBytes and then each picture block, keeping the raw bytes and a decoded image.
 * SaveToBytes writes the same layout back. AboutText and the image helpers stand apart from that
 * path.
 */
#include "TSoftDistribution.h"

#include "AtomicFile.h"
#include "DebugLog.h"
#include "TSerializer.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace kmx {

#define P(member) KMX_PROP(TSoftDistribution, member)

// The order of this list is the order of the fields in the file. Inserting, removing or moving an
// entry changes the layout, and existing profiles then decode wrongly.
const TPropertyTable& TSoftDistribution::StaticProperties()
{
    static const TPropertyTable table{
        P(SoftName),
        P(CompanyName),
        P(CompShortName),
        P(CompHomepage),
        P(SoftHelpUrl),
        P(UserRegUrl),
        P(UserRegType),
        P(CustPayUrl),
        P(CustPayType),
        P(TradeHostName),
        P(TradeHost),
        P(TradeHostB),
        P(TradePort),
        P(TickPort),
        P(TickHPort),
        P(TradeHostName2),
        P(TradeHost2),
        P(TradeHost2B),
        P(TradePort2),
        P(TickPort2),
        P(TickHPort2),
        P(TradeHostName3),
        P(TradeHost3),
        P(TradeHost3B),
        P(TradePort3),
        P(TickPort3),
        P(TickHPort3),
        P(TradeHostName4),
        P(TradeHost4),
        P(TradeHost4B),
        P(TradePort4),
        P(TickPort4),
        P(TickHPort4),
        P(TradeHostName5),
        P(TradeHost5),
        P(TradeHost5B),
        P(TradePort5),
        P(TickPort5),
        P(TickHPort5),
        P(DataHost),
        P(DataPort),
        P(DataHost2),
        P(DataPort2),
        P(UpdateHost),
        P(UpdatePort),
        P(ClientUpdateFile),
        P(AdminUpdateFile),
        P(ManageUpdateFile),
        P(SoftStatement),
        P(ImgSoftTitleClassName),
        P(ImgCompTitleClassName),
    };
    return table;
}

#undef P

namespace {

void setError(std::string* errorText, const std::string& text)
{
    if (errorText) {
        *errorText = text;
    }
}

// Assembles four bytes as little-endian whatever the host order: bytes 10 00 00 00 give 16, and FF
// FF FF FF give -1.
int32_t readInt32(const char* p)
{
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i) {
        u = (u << 8) | static_cast<unsigned char>(p[i]);
    }
    int32_t v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Writes the low byte first, the counterpart of readInt32.
void appendInt32(QByteArray& out, int32_t value)
{
    uint32_t u;
    std::memcpy(&u, &value, sizeof u);
    for (int i = 0; i < 4; ++i) {
        out.append(static_cast<char>((u >> (8 * i)) & 0xFF));
    }
}

} // namespace

bool TSoftDistribution::LoadFromFile(const std::string& fileName, std::string* errorText)
{
    QFile file(QString::fromStdString(fileName));
    // Checked before opening, so a missing file gets its own message. Like the other early returns
    // here, it leaves every field as it was, because LoadFromBytes is not reached.
    if (!file.exists()) {
        setError(errorText, "no profile \"" + fileName + "\"");
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setError(errorText, "cannot open \"" + fileName + "\": " + file.errorString().toStdString());
        WriteLogFmt("TSoftDistribution.LoadFromFile: cannot open %s", fileName.c_str());
        return false;
    }
    // Refused before readAll, so an oversized file is never pulled into memory.
    if (file.size() > kMaxFileBytes) {
        setError(errorText, "the profile \"" + fileName + "\" is too large");
        WriteLogFmt("TSoftDistribution.LoadFromFile: %s is too large", fileName.c_str());
        return false;
    }
    return LoadFromBytes(file.readAll(), errorText);
}

bool TSoftDistribution::LoadFromBytes(const QByteArray& bytes, std::string* errorText)
{
    // The pictures are cleared first, so a load that fails part-way never leaves the previous
    // profile's pictures next to new fields.
    SoftTitleImage = QImage();
    CompTitleImage = QImage();
    SoftTitleImageData.clear();
    CompTitleImageData.clear();

    const size_t size = static_cast<size_t>(bytes.size());
    // The record is decoded only from the first kMaxRecordBytes, or fewer for a short file. The
    // pictures start wherever the record ended, not at 8192.
    const size_t head = std::min(size, kMaxRecordBytes);
    size_t consumed = 0;
    if (!ReadObjectFromBuf(bytes.constData(), head, consumed)) {
        setError(errorText, "the profile record does not decode");
        return false;
    }

    size_t pos = consumed;
    // Each picture is a signed 32-bit length and that many bytes; a length of 0 or less means no
    // picture, and the next block follows at once.
    auto readPicture = [&](QByteArray& data, QImage& image, const std::string& className, const char* which) {
        // The 4-byte length must be present, so a profile that ends right after the record fails
        // on the first picture.
        if (size - pos < 4) {
            setError(errorText, std::string("the profile ends before the length of the ") + which);
            return false;
        }
        const int32_t length = readInt32(bytes.constData() + pos);
        pos += 4;
        if (length <= 0) {
            return true;
        }
        // Compared against the bytes left and never added to pos first, so a length near INT32_MAX
        // cannot wrap. pos moves to the end so that nothing further is read.
        if (static_cast<size_t>(length) > size - pos) {
            setError(errorText, std::string("the profile ends inside the ") + which);
            pos = size;
            return false;
        }
        data = bytes.mid(static_cast<qsizetype>(pos), length);
        pos += static_cast<size_t>(length);
        image = DecodeImage(data, className);
        // A null image is logged only when the bytes carry the signature of the declared format,
        // that is, data of that format that fails to decode. Bytes of another or unknown format
        // stay silently null, and their data is still kept.
        if (image.isNull() && ImageClassNameFor(data) == className) {
            WriteLogFmt("TSoftDistribution: the %s does not decode as %s", which, className.c_str());
        }
        return true;
    };
    if (!readPicture(SoftTitleImageData, SoftTitleImage, ImgSoftTitleClassName, "software title picture")) {
        return false;
    }
    // The company picture is read only after the software picture succeeded. Bytes after the
    // second block are ignored.
    return readPicture(CompTitleImageData, CompTitleImage, ImgCompTitleClassName, "company title picture");
}

bool TSoftDistribution::SaveToBytes(QByteArray& bytes, std::string* errorText) const
{
    std::string record;
    TSerializer::Encode(*this, record);
    // LoadFromBytes looks for the record only in the first kMaxRecordBytes, so a longer record
    // would not read back.
    if (record.size() > kMaxRecordBytes) {
        setError(errorText, "the profile record takes " + std::to_string(record.size()) + " bytes, more than " +
                                std::to_string(kMaxRecordBytes));
        return false;
    }
    // The lengths are written as signed 32-bit values, so larger pictures cannot be stored.
    if (SoftTitleImageData.size() > INT32_MAX || CompTitleImageData.size() > INT32_MAX) {
        setError(errorText, "a picture is too large");
        return false;
    }
    bytes = QByteArray(record.data(), static_cast<qsizetype>(record.size()));
    // An empty picture is written as a zero length with no bytes, which LoadFromBytes reads as no
    // picture.
    appendInt32(bytes, static_cast<int32_t>(SoftTitleImageData.size()));
    bytes.append(SoftTitleImageData);
    appendInt32(bytes, static_cast<int32_t>(CompTitleImageData.size()));
    bytes.append(CompTitleImageData);
    return true;
}

bool TSoftDistribution::SaveToFile(const std::string& fileName, std::string* errorText) const
{
    QByteArray bytes;
    if (!SaveToBytes(bytes, errorText)) {
        return false;
    }
    return WriteFileAtomically(fileName, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())),
                               errorText);
}

std::string TSoftDistribution::AboutText() const
{
    static constexpr std::string_view kMarker = "<CompShortName>";
    std::string out;
    size_t i = 0;
    // Case-insensitive scan in one pass, and inserted text is not scanned again. With
    // CompShortName "ABC", "(c) <compshortname> Ltd" becomes "(c) ABC Ltd". An incomplete marker
    // at the end is copied as it is.
    while (i < SoftStatement.size()) {
        bool match = SoftStatement.size() - i >= kMarker.size();
        for (size_t k = 0; match && k < kMarker.size(); ++k) {
            match = std::tolower(static_cast<unsigned char>(SoftStatement[i + k])) ==
                    std::tolower(static_cast<unsigned char>(kMarker[k]));
        }
        if (match) {
            out += CompShortName;
            i += kMarker.size();
        } else {
            out += SoftStatement[i++];
        }
    }
    return out;
}

// Chosen from the leading signature bytes only. GIF needs the full 87a or 89a version, JPEG its
// three-byte start-of-image mark, and PNG the eight-byte signature.
std::string TSoftDistribution::ImageClassNameFor(const QByteArray& bytes)
{
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) {
        return kGifImage;
    }
    if (bytes.startsWith("\xFF\xD8\xFF")) {
        return kJpegImage;
    }
    if (bytes.startsWith("BM")) {
        return kBitmap;
    }
    if (bytes.startsWith("\x89PNG\r\n\x1A\n")) {
        return kPngImage;
    }
    return {};
}

// The format is forced by the class name, not guessed from content, so bytes of a format other
// than the named one do not decode.
QImage TSoftDistribution::DecodeImage(const QByteArray& bytes, const std::string& className)
{
    const char* format = nullptr;
    if (className == kGifImage) {
        format = "gif";
    } else if (className == kJpegImage) {
        format = "jpeg";
    } else if (className == kBitmap) {
        format = "bmp";
    } else if (className == kPngImage) {
        format = "png";
    } else {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // Guard against a header that announces a huge picture in a few bytes.
    reader.setAllocationLimit(64);
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    return image;
}

} // namespace kmx
