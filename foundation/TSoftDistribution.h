#pragma once

#include "TCollectionItemEx.h"

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <string>

namespace kmx {

// The distribution profile "Distribution.dst": the dealer's branding, its five server groups, the
// chart data and update servers and the payment pages, followed by two pictures. The file is one
// encoded record (within its first 8192 bytes), then two blocks of a 32-bit length and the picture
// bytes, in the formats named by ImgSoftTitleClassName and ImgCompTitleClassName. Prepared by the
// dealer (tool kmxprofile) and read-only for the terminal and the updater.
class TSoftDistribution : public TCollectionItemEx
{
    KMX_RECORD(TSoftDistribution)
public:
    // The record must lie within this many bytes at the start of the file.
    static constexpr size_t kMaxRecordBytes = 8192;
    // A profile file larger than this is refused before it is read (two title pictures are small).
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
    // Picture format names as the file names them; "TPngImage" is this system's addition.
    static constexpr const char* kGifImage = "TGIFImage";
    static constexpr const char* kJpegImage = "TJPEGImage";
    static constexpr const char* kBitmap = "TBitmap";
    static constexpr const char* kPngImage = "TPngImage";

    // Branding and links.
    std::string SoftName, CompanyName, CompShortName, CompHomepage, SoftHelpUrl, UserRegUrl;
    int32_t UserRegType = 0;
    std::string CustPayUrl;
    int32_t CustPayType = 0;
    // Server groups 1 to 5: display name, first and second line, request, quote and history ports.
    std::string TradeHostName, TradeHost, TradeHostB;
    int32_t TradePort = 0, TickPort = 0, TickHPort = 0;
    std::string TradeHostName2, TradeHost2, TradeHost2B;
    int32_t TradePort2 = 0, TickPort2 = 0, TickHPort2 = 0;
    std::string TradeHostName3, TradeHost3, TradeHost3B;
    int32_t TradePort3 = 0, TickPort3 = 0, TickHPort3 = 0;
    std::string TradeHostName4, TradeHost4, TradeHost4B;
    int32_t TradePort4 = 0, TickPort4 = 0, TickHPort4 = 0;
    std::string TradeHostName5, TradeHost5, TradeHost5B;
    int32_t TradePort5 = 0, TickPort5 = 0, TickHPort5 = 0;
    // Chart data servers.
    std::string DataHost;
    int32_t DataPort = 0;
    std::string DataHost2;
    int32_t DataPort2 = 0;
    // Updater.
    std::string UpdateHost;
    int32_t UpdatePort = 0;
    std::string ClientUpdateFile, AdminUpdateFile, ManageUpdateFile;
    // About box text; "<CompShortName>" stands for CompShortName (see AboutText).
    std::string SoftStatement;
    std::string ImgSoftTitleClassName, ImgCompTitleClassName;

    // Not persistent: the two pictures (null when absent, of an unknown format or undecodable),
    // their bytes exactly as the file holds them (kept for every format name, so a profile can be
    // written back unchanged), and the server list entry chosen at login.
    QImage SoftTitleImage, CompTitleImage;
    QByteArray SoftTitleImageData, CompTitleImageData;
    std::string ServerName;

    // Reads the profile from a file. A missing file (or one above kMaxFileBytes) leaves every field
    // as it is. A record that does
    // not decode, or picture blocks cut short, give false with a text; the fields read before the
    // fault keep their values. Never reads past the data or allocates more than the file holds.
    bool LoadFromFile(const std::string& fileName, std::string* errorText = nullptr);
    bool LoadFromBytes(const QByteArray& bytes, std::string* errorText = nullptr);

    // The file form: the record, then both pictures' bytes behind their lengths. False when the
    // record would not fit in kMaxRecordBytes. SaveToFile replaces the file atomically.
    bool SaveToBytes(QByteArray& bytes, std::string* errorText = nullptr) const;
    bool SaveToFile(const std::string& fileName, std::string* errorText = nullptr) const;

    // SoftStatement with every "<CompShortName>" (any case) replaced by CompShortName.
    std::string AboutText() const;

    // The format name for picture bytes, by their content: one of the four names above, or empty.
    static std::string ImageClassNameFor(const QByteArray& bytes);
    // Decodes picture bytes of the named format; a null image for an unknown name or bad bytes.
    static QImage DecodeImage(const QByteArray& bytes, const std::string& className);
};

} // namespace kmx
