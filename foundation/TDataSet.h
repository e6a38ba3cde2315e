#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <vector>

namespace kmx {

class TRecord;

// A dataset: one table of an SQLite database (in memory for reports) with a cursor over its rows,
// an append buffer and per-field read-only marks. Feeds the reports and the record bridge.
class TDataSet
{
public:
    enum class FieldType
    {
        Integer,
        Boolean,
        Float,
        Text,
    };
    struct FieldDef
    {
        QString name;
        FieldType type = FieldType::Text;
        bool readOnly = false;
    };

    // A private in-memory SQLite database; `connectionName` must be unique in the process.
    static QSqlDatabase OpenMemoryDatabase(const QString& connectionName, QString* errorText = nullptr);

    TDataSet(QSqlDatabase database, QString tableName);

    const QString& TableName() const { return tableName_; }
    const std::vector<FieldDef>& Fields() const { return fields_; }
    int FieldIndex(const QString& name) const; // case-insensitive; -1 when missing
    bool HasField(const QString& name) const { return FieldIndex(name) >= 0; }

    // Creates (or re-creates) the table with these fields and opens the dataset empty.
    bool Create(const std::vector<FieldDef>& fields, QString* errorText = nullptr);
    // Opens an existing table: reads its fields and rows.
    bool Open(QString* errorText = nullptr);
    void Close();
    bool IsOpen() const { return open_; }
    // A browse-only dataset refuses Append.
    bool ReadOnly = false;

    // Appending: Append starts a new row, SetField fills it, Post writes it to the table.
    bool Append();
    bool SetField(const QString& name, const QVariant& value);
    bool Post(QString* errorText = nullptr);
    bool InAppend() const { return appending_; }

    // Reading: the cursor over the rows as of the last Open or Post.
    int RecordCount() const { return static_cast<int>(rows_.size()); }
    void First() { cursor_ = 0; }
    void Next() { ++cursor_; }
    bool Eof() const { return cursor_ >= RecordCount(); }
    QVariant Field(const QString& name) const;

    // The record bridge: the persistent properties of `record` into the row being appended
    // (fields of the same name that are not read-only), and from the current row back.
    bool SaveRecord(const TRecord& record);
    bool LoadRecord(TRecord& record) const;

private:
    QSqlDatabase database_;
    QString tableName_;
    std::vector<FieldDef> fields_;
    std::vector<QVector<QVariant>> rows_;
    QVector<QVariant> pending_;
    int cursor_ = 0;
    bool open_ = false;
    bool appending_ = false;
};

} // namespace kmx
