#pragma once

#include "TIndicator.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

namespace kmx {

// The catalogue of the chart's technical indicators and its file "Chart.ind": UTF-8 XML, root
// "StyleSheets", the catalogue in "ChartIndicators", one "TIndicator" element per indicator with
// one child element per property.
class TIndicators : public TCollectionExOf<TIndicator>
{
public:
    TIndicators() : TCollectionExOf<TIndicator>("TIndicators") {}

    // The catalogue file last loaded or given.
    QString CatalogFile;

    TIndicator* GetItem(int index) const { return Items(index); }
    // Index of the first indicator whose SName equals name ignoring case, -1 when none.
    int IndexOfName(std::string_view name) const;
    TIndicator* FindByName(std::string_view name) const;
    // Appends an indicator named name, filled from text by SetFullText unless text is empty.
    TIndicator* AddIndicator(const std::string& name, std::string_view text);
    // Replaces the contents by copies of source's indicators (CatalogFile is kept).
    void Assign(const TIndicators& source);

    // Reads the catalogue from fileName (remembered as CatalogFile), or from CatalogFile when
    // fileName is empty. A missing file leaves the catalogue as it is and succeeds. A file that is
    // not a readable catalogue leaves the catalogue unchanged and fails with the reason.
    bool LoadFromXml(const QString& fileName = QString(), QString* errorText = nullptr);
    // Writes the catalogue to fileName, or to CatalogFile when fileName is empty. The file is
    // replaced whole, never left half written.
    bool SaveToXml(const QString& fileName = QString(), QString* errorText = nullptr) const;

    // The catalogue file's content from and to memory. ReadXml replaces the contents only when
    // the whole document reads; parameters and series descriptions without a name are dropped.
    bool ReadXml(const QByteArray& xml, QString* errorText = nullptr);
    QByteArray WriteXml() const;
};

} // namespace kmx
