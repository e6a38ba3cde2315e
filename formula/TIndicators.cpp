/*
 * Stores the indicator catalogue as XML and finds indicators by name. WriteXml emits one
 * TIndicator element per indicator with its text properties, MainWin, and the Parameters and
 * Serieses collections. ReadXml walks the same structure through ReadRecord and ReadCollection
 * into scratch records, and copies them in only after the whole document has parsed. LoadFromXml
 * and SaveToXml add the file step; SaveToXml goes through QSaveFile, so a failed write leaves the
 * old file.
 */
#include "TIndicators.h"

#include "FormulaText.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>
#include <vector>

namespace kmx {

namespace {

// The root must be the document's first element. Any other element inside it, or inside the
// catalogue element, is skipped on reading.
const char* const kRootElement = "StyleSheets";
const char* const kCatalogElement = "ChartIndicators";
// A catalogue file is a few hundred kilobytes at most; anything far beyond is not one.
constexpr qint64 kMaxCatalogBytes = 64 * 1024 * 1024;

// Text properties in the order the file writes them.
const char* const kParaProps[] = {"SName", "STitle", "VRangeS", "VRangeE", "Value", "VDefault", "Remark"};
const char* const kSerieProps[] = {"SName", "STitle", "SProgram", "Remark"};

QString FromUtf8(const std::string& text)
{
    // Passing the size converts the whole string, zero bytes included.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// XML readers fold every line end to LF; program and remark lines end with CR LF in memory.
std::string ToCrLf(const QString& text)
{
    // The order matters: CR LF is folded first, or else "a\r\nb" would turn into two line ends
    // after the lone-CR step. With this order, both "a\r\nb" and "a\rb" end as "a\r\nb".
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    lines.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return lines.toStdString();
}

void WriteTextProp(QXmlStreamWriter& xml, const TRecord& record, const char* name)
{
    // Precondition: name is in the record's property table, since the result of Find is
    // dereferenced. Empty values write no element, so reading leaves that field empty.
    const TPropInfo* prop = record.Properties().Find(name);
    const std::string value = record.GetText(*prop);
    if (!value.empty()) {
        // Lines are stored ended by LF alone, as every XML reader delivers them.
        QString text = FromUtf8(value);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        xml.writeTextElement(QLatin1String(name), text);
    }
}

template <class Collection>
void WriteCollection(QXmlStreamWriter& xml,
                     const char* property,
                     const Collection& items,
                     const char* itemElement,
                     const auto& propNames)
{
    if (items.Count() == 0) {
        return;
    }
    xml.writeStartElement(QLatin1String(property));
    // The collection's class name in parentheses becomes the element's text, which ReadCollection
    // ignores. An empty collection writes no element at all.
    xml.writeCharacters(QStringLiteral("(%1)").arg(QLatin1String(items.ClassName().c_str())));
    for (int i = 0; i < items.Count(); ++i) {
        xml.writeStartElement(QLatin1String(itemElement));
        for (const char* name : propNames) {
            WriteTextProp(xml, *items.Items(i), name);
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

// Reads the text properties of one record from the child elements of the current element, in any
// order; unknown children are skipped. Collections are handed to readChild.
template <class ReadChild>
void ReadRecord(QXmlStreamReader& xml, TRecord& record, const ReadChild& readChild)
{
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        // readChild gets each child first and, when it returns true, has consumed that element
        // itself.
        if (readChild(name)) {
            continue;
        }
        const TPropInfo* prop = record.Properties().Find(name.toStdString());
        if (!prop) {
            xml.skipCurrentElement();
            continue;
        }
        const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
        if (prop->kind == TPropKind::Bool) {
            // Only "True", in any case and with surrounding spaces, gives true; any other text,
            // also "1", gives false.
            record.SetOrdinal(*prop, text.trimmed().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);
        } else {
            record.SetText(*prop, ToCrLf(text));
        }
    }
}

template <class Collection>
void ReadCollection(QXmlStreamReader& xml, Collection& items, const char* itemElement)
{
    // The element's own text (the class name in parentheses) carries nothing to read.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String(itemElement)) {
            xml.skipCurrentElement();
            continue;
        }
        auto* item = items.Add();
        ReadRecord(xml, *item, [](const QString&) { return false; });
        if (item->SName.empty()) {
            // The item was just added, so the last index removes it: nameless entries are dropped.
            items.Delete(items.Count() - 1);
        }
    }
}

} // namespace

int TIndicators::IndexOfName(std::string_view name) const
{
    const std::string wanted = formula::AsciiLower(name);
    for (int i = 0; i < Count(); ++i) {
        // Both sides go through formula::AsciiLower, and the first match wins when names repeat.
        if (formula::AsciiLower(Items(i)->SName) == wanted) {
            return i;
        }
    }
    return -1;
}

TIndicator* TIndicators::FindByName(std::string_view name) const
{
    const int index = IndexOfName(name);
    return index < 0 ? nullptr : Items(index);
}

TIndicator* TIndicators::AddIndicator(const std::string& name, std::string_view text)
{
    TIndicator* indicator = Add();
    // The name is set before SetFullText, so it stays unless text has its own TECHNAME line.
    indicator->SName = name;
    if (!text.empty()) {
        indicator->SetFullText(text);
    }
    return indicator;
}

void TIndicators::Assign(const TIndicators& source)
{
    // Without this check, clearing first would destroy the source being copied.
    if (&source == this) {
        return;
    }
    Clear();
    for (int i = 0; i < source.Count(); ++i) {
        Add()->Assign(*source.Items(i));
    }
}

QByteArray TIndicators::WriteXml() const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QLatin1String(kRootElement));
    xml.writeStartElement(QLatin1String(kCatalogElement));
    for (int i = 0; i < Count(); ++i) {
        const TIndicator& indicator = *Items(i);
        xml.writeStartElement(QStringLiteral("TIndicator"));
        WriteTextProp(xml, indicator, "GroupName");
        WriteTextProp(xml, indicator, "SName");
        WriteTextProp(xml, indicator, "STitle");
        // MainWin is written even when false, as True or False, matching the True test in
        // ReadRecord.
        xml.writeTextElement(QStringLiteral("MainWin"),
                             indicator.MainWin ? QStringLiteral("True") : QStringLiteral("False"));
        WriteTextProp(xml, indicator, "SProgram");
        WriteTextProp(xml, indicator, "Remark");
        WriteCollection(xml, "Parameters", indicator.Parameters, "TIndPara", kParaProps);
        WriteCollection(xml, "Serieses", indicator.Serieses, "TIndSerie", kSerieProps);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

bool TIndicators::ReadXml(const QByteArray& data, QString* errorText)
{
    // Read into a scratch catalogue so that a damaged file changes nothing.
    std::vector<std::unique_ptr<TIndicator>> read;
    QXmlStreamReader xml(data);
    // readNextStartElement returns false both on a parse error and on a document with no element;
    // hasError tells the two apart.
    if (!xml.readNextStartElement() || xml.name() != QLatin1String(kRootElement)) {
        if (errorText) {
            *errorText = xml.hasError() ? xml.errorString() : QStringLiteral("not an indicator catalogue");
        }
        return false;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String(kCatalogElement)) {
            xml.skipCurrentElement();
            continue;
        }
        // Indicators from several catalogue elements are all collected, in document order.
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("TIndicator")) {
                xml.skipCurrentElement();
                continue;
            }
            auto indicator = std::make_unique<TIndicator>();
            TIndicator& target = *indicator;
            ReadRecord(xml, target, [&xml, &target](const QString& name) {
                if (name == QLatin1String("Parameters")) {
                    ReadCollection(xml, target.Parameters, "TIndPara");
                    return true;
                }
                if (name == QLatin1String("Serieses")) {
                    ReadCollection(xml, target.Serieses, "TIndSerie");
                    return true;
                }
                return false;
            });
            read.push_back(std::move(indicator));
        }
    }
    // The rest of the document must be well formed too.
    while (!xml.atEnd()) {
        xml.readNext();
    }
    if (xml.hasError()) {
        if (errorText) {
            *errorText = QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString());
        }
        return false;
    }
    // Only now is the catalogue touched; CatalogFile is left as it is.
    Clear();
    for (const auto& indicator : read) {
        Add()->Assign(*indicator);
    }
    return true;
}

bool TIndicators::LoadFromXml(const QString& fileName, QString* errorText)
{
    if (!fileName.isEmpty()) {
        // The name is remembered even when reading it fails below.
        CatalogFile = fileName;
    }
    QFile file(CatalogFile);
    if (CatalogFile.isEmpty() || !file.exists()) {
        // With no file to read, the catalogue keeps its contents and the call counts as success.
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorText) {
            *errorText = file.errorString();
        }
        return false;
    }
    // Checked before readAll, so an oversized file is never read into memory.
    if (file.size() > kMaxCatalogBytes) {
        if (errorText) {
            *errorText = QStringLiteral("catalogue file too large");
        }
        return false;
    }
    return ReadXml(file.readAll(), errorText);
}

bool TIndicators::SaveToXml(const QString& fileName, QString* errorText) const
{
    QSaveFile file(fileName.isEmpty() ? CatalogFile : fileName);
    // Each step runs only if the one before it succeeded. Without commit, QSaveFile discards its
    // temporary file and the target stays as it was. A save does not update CatalogFile.
    if (!file.open(QIODevice::WriteOnly) || file.write(WriteXml()) < 0 || !file.commit()) {
        if (errorText) {
            *errorText = file.errorString();
        }
        return false;
    }
    return true;
}

} // namespace kmx
