/*
 * Keeps an SQLite table in step with an in-memory copy of its rows and copies TRecord properties
 * into and out of those rows by name. Create or Open sets the columns and rows; Append starts a
 * pending row, SetField or SaveRecord fill it, and Post inserts it and adds it to the copy. Field
 * and LoadRecord read the row at the cursor. The collection bridge at the end drives these calls
 * with one row per item.
 */
#include "TDataSet.h"

#include "TQxCollection.h"
#include "TRecord.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kmx {
namespace {

// Table and column names come from the program itself, never from outside input; quoting keeps
// names with odd characters working.
QString quoted(const QString& name)
{
    QString escaped = name;
    // Doubling embedded quotes keeps a name one identifier: a"b becomes "a""b".
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString sqlType(TDataSet::FieldType type)
{
    // Boolean shares INTEGER, and Text falls through to BLOB, matching the byte arrays SaveRecord
    // binds for texts.
    switch (type) {
    case TDataSet::FieldType::Integer:
    case TDataSet::FieldType::Boolean:
        return QStringLiteral("INTEGER");
    case TDataSet::FieldType::Float:
        return QStringLiteral("REAL");
    case TDataSet::FieldType::Text:
        break;
    }
    return QStringLiteral("BLOB");
}

void setError(QString* errorText, const QString& text)
{
    if (errorText) {
        *errorText = text;
    }
}

} // namespace

QSqlDatabase TDataSet::OpenMemoryDatabase(const QString& connectionName, QString* errorText)
{
    // The handle is returned even when opening failed, with the reason in errorText.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open()) {
        setError(errorText, db.lastError().text());
    }
    return db;
}

TDataSet::TDataSet(QSqlDatabase database, QString tableName)
    : database_(std::move(database)), tableName_(std::move(tableName))
{}

int TDataSet::FieldIndex(const QString& name) const
{
    for (size_t i = 0; i < fields_.size(); ++i) {
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool TDataSet::Create(const std::vector<FieldDef>& fields, QString* errorText)
{
    QSqlQuery query(database_);
    // An existing table of this name is dropped first, so Create always starts empty; on success
    // the local rows and cursor reset too.
    if (!query.exec(QStringLiteral("DROP TABLE IF EXISTS ") + quoted(tableName_))) {
        setError(errorText, query.lastError().text());
        return false;
    }
    QStringList columns;
    for (const auto& field : fields) {
        columns << quoted(field.name) + QLatin1Char(' ') + sqlType(field.type);
    }
    if (!query.exec(QStringLiteral("CREATE TABLE ") + quoted(tableName_) + QLatin1String(" (") +
                    columns.join(QLatin1String(", ")) + QLatin1Char(')'))) {
        setError(errorText, query.lastError().text());
        return false;
    }
    fields_ = fields;
    rows_.clear();
    cursor_ = 0;
    open_ = true;
    appending_ = false;
    return true;
}

bool TDataSet::Open(QString* errorText)
{
    QSqlQuery query(database_);
    if (!query.exec(QStringLiteral("SELECT * FROM ") + quoted(tableName_))) {
        setError(errorText, query.lastError().text());
        return false;
    }
    QSqlRecord shape = query.record();
    std::vector<FieldDef> fields;
    for (int i = 0; i < shape.count(); ++i) {
        FieldDef def;
        def.name = shape.fieldName(i);
        // Looked up in the previous field list before it is replaced, so columns known from Create
        // keep their type and read-only flag; new columns take FieldDef's defaults.
        int known = FieldIndex(def.name);
        if (known >= 0) {
            def.type = fields_[static_cast<size_t>(known)].type;
            def.readOnly = fields_[static_cast<size_t>(known)].readOnly;
        }
        fields.push_back(def);
    }
    fields_ = fields;
    rows_.clear();
    while (query.next()) {
        QVector<QVariant> row;
        for (int i = 0; i < shape.count(); ++i) {
            row << query.value(i);
        }
        rows_.push_back(row);
    }
    cursor_ = 0;
    open_ = true;
    appending_ = false;
    return true;
}

void TDataSet::Close()
{
    open_ = false;
    appending_ = false;
    rows_.clear();
}

bool TDataSet::Append()
{
    if (!open_ || ReadOnly) {
        return false;
    }
    // One empty value per field; columns never set are inserted as null.
    pending_ = QVector<QVariant>(static_cast<int>(fields_.size()));
    appending_ = true;
    return true;
}

bool TDataSet::SetField(const QString& name, const QVariant& value)
{
    int index = FieldIndex(name);
    if (!appending_ || index < 0) {
        return false;
    }
    pending_[index] = value;
    return true;
}

bool TDataSet::Post(QString* errorText)
{
    if (!appending_) {
        setError(errorText, QStringLiteral("dataset not in append state"));
        return false;
    }
    QStringList names;
    QStringList marks;
    for (const auto& field : fields_) {
        names << quoted(field.name);
        marks << QStringLiteral("?");
    }
    QSqlQuery query(database_);
    // Each column gets a positional mark and pending_ binds in field order, so values line up with
    // names one to one.
    query.prepare(QStringLiteral("INSERT INTO ") + quoted(tableName_) + QLatin1String(" (") +
                  names.join(QLatin1String(", ")) + QLatin1String(") VALUES (") + marks.join(QLatin1String(", ")) +
                  QLatin1Char(')'));
    for (const auto& value : pending_) {
        query.addBindValue(value);
    }
    if (!query.exec()) {
        setError(errorText, query.lastError().text());
        return false;
    }
    // The local copy grows only after a successful insert; on failure the row stays pending, so
    // Post can be retried.
    rows_.push_back(pending_);
    appending_ = false;
    return true;
}

QVariant TDataSet::Field(const QString& name) const
{
    int index = FieldIndex(name);
    // An unknown name or a cursor off the rows gives an empty QVariant.
    if (index < 0 || Eof() || cursor_ < 0) {
        return {};
    }
    return rows_[static_cast<size_t>(cursor_)][index];
}

bool TDataSet::SaveRecord(const TRecord& record)
{
    if (!open_ || ReadOnly || !appending_) {
        return false;
    }
    // Properties match columns by case-insensitive name; those without a column, or with a
    // read-only one, leave the pending row unchanged.
    for (const TPropInfo& prop : record.Properties().WireOrder()) {
        QString name = QString::fromLatin1(prop.name.data(), static_cast<qsizetype>(prop.name.size()));
        int index = FieldIndex(name);
        if (index < 0 || fields_[static_cast<size_t>(index)].readOnly) {
            continue;
        }
        QVariant value;
        if (prop.kind == TPropKind::Enum || prop.kind == TPropKind::Bool) {
            value = record.GetOrdinal(prop) != 0;
        } else if (IsOrdinalKind(prop.kind)) {
            value = static_cast<qlonglong>(record.GetOrdinal(prop));
        } else if (IsFloatKind(prop.kind)) {
            value = record.GetFloat(prop);
        } else {
            // Texts stay byte strings: GBK survives the round trip unchanged.
            value = QByteArray::fromStdString(record.GetText(prop));
        }
        pending_[index] = value;
    }
    return true;
}

bool TDataSet::LoadRecord(TRecord& record) const
{
    if (!open_ || rows_.empty() || Eof()) {
        return false;
    }
    // Properties without a column keep their current values.
    for (const TPropInfo& prop : record.Properties().WireOrder()) {
        QString name = QString::fromLatin1(prop.name.data(), static_cast<qsizetype>(prop.name.size()));
        int index = FieldIndex(name);
        if (index < 0) {
            continue;
        }
        const QVariant& value = rows_[static_cast<size_t>(cursor_)][index];
        if (prop.kind == TPropKind::Enum || prop.kind == TPropKind::Bool) {
            record.SetOrdinal(prop, value.toBool() ? 1 : 0);
        } else if (IsOrdinalKind(prop.kind)) {
            record.SetOrdinal(prop, value.toLongLong());
        } else if (IsFloatKind(prop.kind)) {
            record.SetFloat(prop, value.toDouble());
        } else {
            record.SetText(prop, value.toByteArray().toStdString());
        }
    }
    return true;
}

bool TQxCollectionItem::LoadFromDataSet(TDataSet& dataSet)
{
    return dataSet.LoadRecord(*this);
}

bool TQxCollectionItem::SaveToDataSet(TDataSet& dataSet) const
{
    return dataSet.SaveRecord(*this);
}

bool TQxCollection::SaveToDataSet(TDataSet& dataSet)
{
    TQxLock guard(*this);
    for (int i = 0; i < Count(); ++i) {
        // The first failure stops the loop, and rows already posted stay in the table.
        if (!dataSet.Append() || !Items(i)->SaveToDataSet(dataSet) || !dataSet.Post()) {
            return false;
        }
    }
    return true;
}

bool TQxCollection::LoadFromDataSet(TDataSet& dataSet)
{
    TQxLock guard(*this);
    // A closed or empty dataset returns false before Clear, so the collection keeps its items.
    if (!dataSet.IsOpen() || dataSet.RecordCount() == 0) {
        return false;
    }
    BeginUpdate();
    Clear();
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        Add()->LoadFromDataSet(dataSet);
    }
    EndUpdate();
    // Sorting runs only after the reload, and only when Sorted is set and SortProperty names a
    // property.
    if (Sorted && !SortProperty.empty()) {
        Sort(SortProperty);
    }
    return true;
}

} // namespace kmx
