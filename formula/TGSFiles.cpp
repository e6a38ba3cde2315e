// The raw-data file of the formula engine.
#include "TGS.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

namespace kmx {

namespace {

// The fixed opening of every raw-data file; SameMagic compares it case-insensitively.
constexpr char kDumpMagic[] = "MOXRIVANT";
// The literal's terminating zero is not part of the magic.
constexpr size_t kMagicSize = sizeof(kDumpMagic) - 1;
// The source text of an indicator is a few kilobytes; a stated length beyond this is damage.
constexpr int32_t kMaxDumpText = 16 * 1024 * 1024;
// Raw-data files hold a handful of series (open, high, low, close and a few more); each series
// takes a fixed block of memory, so the count is capped well below what would exhaust it.
constexpr int32_t kMaxDumpSeries = 256;

void SetError(std::string* errorText, const std::string& text)
{
    // A null errorText drops the message.
    if (errorText) {
        *errorText = text;
    }
}

void PutInt(std::string& out, int32_t value)
{
    // The lowest byte is written first, so files are the same on hosts of either byte order.
    const uint32_t v = static_cast<uint32_t>(value);
    for (int k = 0; k < 4; ++k) {
        out += static_cast<char>((v >> (8 * k)) & 0xFF);
    }
}

void PutDouble(std::string& out, double value)
{
    uint64_t bits;
    // The double's bit pattern is copied out and written lowest byte first, matching
    // DumpReader::Double.
    std::memcpy(&bits, &value, sizeof(bits));
    for (int k = 0; k < 8; ++k) {
        out += static_cast<char>((bits >> (8 * k)) & 0xFF);
    }
}

// Reads little-endian fields from a byte span; every read checks what is left.
class DumpReader
{
public:
    explicit DumpReader(std::string_view data) : FData(data) {}
    size_t Left() const { return FData.size() - FPos; }
    // Returns a view into the data, not a copy, so it is valid only while the data lives; on a
    // short read it returns false and the position does not move.
    bool Bytes(size_t count, std::string_view& out)
    {
        if (count > Left()) {
            return false;
        }
        out = FData.substr(FPos, count);
        FPos += count;
        return true;
    }
    bool Int(int32_t& value)
    {
        std::string_view bytes;
        if (!Bytes(4, bytes)) {
            return false;
        }
        uint32_t v = 0;
        // The value is built from the last byte down, so the first byte read ends up lowest.
        for (int k = 3; k >= 0; --k) {
            v = (v << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(k)]);
        }
        value = static_cast<int32_t>(v);
        return true;
    }
    bool Double(double& value)
    {
        std::string_view bytes;
        if (!Bytes(8, bytes)) {
            return false;
        }
        uint64_t bits = 0;
        for (int k = 7; k >= 0; --k) {
            bits = (bits << 8) | static_cast<uint8_t>(bytes[static_cast<size_t>(k)]);
        }
        std::memcpy(&value, &bits, sizeof(value));
        return true;
    }

private:
    std::string_view FData;
    size_t FPos = 0;
};

bool SameMagic(std::string_view bytes)
{
    // The caller guarantees kMagicSize bytes. Lowercase letters are raised before comparing, so a
    // lowercase magic is also accepted.
    for (size_t k = 0; k < kMagicSize; ++k) {
        char ch = bytes[k];
        if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
        if (ch != kDumpMagic[k]) {
            return false;
        }
    }
    return true;
}

} // namespace

bool TGS::SaveCompiled(const std::string& fileName, std::string* errorText) const
{
    if (DataList->Empty()) {
        SetError(errorText, "no input series to save");
        return false;
    }
    // Layout: the magic; the text length and the text; the series count; then, for each series,
    // its name length, name, value count and values; finally PrevClose. Every number is a
    // little-endian int32 or double.
    std::string out(kDumpMagic, kMagicSize);
    const std::string text = GetSourceText();
    PutInt(out, static_cast<int32_t>(text.size()));
    out += text;
    PutInt(out, DataList->Size());
    for (int k = 0; k < DataList->Size(); ++k) {
        const Tbian& series = *DataList->At(k);
        // Names are capped at the same kMaxDumpName that LoadCompiledData enforces, so a name that
        // is saved always passes the check on loading.
        if (series.Name.size() > static_cast<size_t>(kMaxDumpName)) {
            SetError(errorText, "series name longer than " + std::to_string(kMaxDumpName) + " bytes");
            return false;
        }
        PutInt(out, static_cast<int32_t>(series.Name.size()));
        out += series.Name;
        PutInt(out, series.Count);
        for (int i = 0; i < series.Count; ++i) {
            PutDouble(out, series.Values()[i]);
        }
    }
    PutDouble(out, PrevClose);
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (file) {
        file.write(out.data(), static_cast<std::streamsize>(out.size()));
        file.flush();
    }
    // This one test covers a file that failed to open as well as a failed write or flush.
    if (!file) {
        SetError(errorText, "cannot write " + fileName);
        return false;
    }
    return true;
}

bool TGS::LoadCompiled(const std::string& fileName, std::string* errorText)
{
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        SetError(errorText, "cannot open " + fileName);
        return false;
    }
    // The largest file the limits allow: text, series headers and full series.
    constexpr std::streamoff kMaxFile = kMagicSize + 8 + kMaxDumpText + 8 +
                                        static_cast<std::streamoff>(kMaxDumpSeries) *
                                            (8 + kMaxDumpName + 8 * static_cast<std::streamoff>(Tbian::kMaxCount));
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    // The size is checked before anything is allocated; tellg reports -1 on failure, which the
    // size < 0 test catches.
    if (size < 0 || size > kMaxFile) {
        SetError(errorText, fileName + ": not a raw-data file");
        return false;
    }
    std::string data(static_cast<size_t>(size), '\0');
    if (!file.read(data.data(), size)) {
        SetError(errorText, "cannot read " + fileName);
        return false;
    }
    return LoadCompiledData(data, errorText);
}

bool TGS::LoadCompiledData(std::string_view data, std::string* errorText)
{
    // Everything is parsed and checked into locals before ClearData, so a damaged file leaves the
    // loaded data, program and PrevClose as they were.
    DumpReader in(data);
    std::string_view magic;
    if (!in.Bytes(kMagicSize, magic) || !SameMagic(magic)) {
        SetError(errorText, "not a raw-data file (wrong magic)");
        return false;
    }
    const auto damaged = [errorText](const char* what) {
        SetError(errorText, std::string("raw-data file damaged: ") + what);
        return false;
    };
    int32_t textLength;
    std::string_view text;
    if (!in.Int(textLength) || textLength < 0 || textLength > kMaxDumpText ||
        !in.Bytes(static_cast<size_t>(textLength), text)) {
        return damaged("source text");
    }
    int32_t seriesCount;
    if (!in.Int(seriesCount) || seriesCount < 0 || seriesCount > kMaxDumpSeries) {
        return damaged("series count");
    }
    struct Series
    {
        // Views into data, which outlives the loop; each name becomes a string when it is handed
        // to SetSeriesData.
        std::string_view Name;
        std::vector<double> Values;
    };
    std::vector<Series> series;
    for (int32_t k = 0; k < seriesCount; ++k) {
        int32_t nameLength;
        int32_t count;
        Series s;
        if (!in.Int(nameLength) || nameLength < 0 || nameLength > kMaxDumpName ||
            !in.Bytes(static_cast<size_t>(nameLength), s.Name)) {
            return damaged("series name");
        }
        // The count is checked against the bytes left, so the reads below cannot run short and
        // their results need no test.
        if (!in.Int(count) || count < 0 || count > Tbian::kMaxCount || static_cast<size_t>(count) * 8 > in.Left()) {
            return damaged("series values");
        }
        s.Values.resize(static_cast<size_t>(count));
        for (double& value : s.Values) {
            in.Double(value);
        }
        series.push_back(std::move(s));
    }
    // A file that ends right after the series keeps the current PrevClose.
    double prevClose = PrevClose;
    if (in.Left() >= 8) {
        in.Double(prevClose);
    }
    ClearData();
    for (const Series& s : series) {
        SetSeriesData(std::string(s.Name), s.Values.data(), static_cast<int>(s.Values.size()));
    }
    PrevClose = prevClose;
    StartBar = 0;
    // The text is compiled after the data is in place; if it fails, its message stays in
    // ErrorText, and the load still reports success.
    CompileText(std::string(text));
    return true;
}

} // namespace kmx
