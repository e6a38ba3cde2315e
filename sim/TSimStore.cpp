/*
 * Keeps a TSimSnapshot in an SQLite file through Qt's SQL module. A records table holds each
 * encoded record as a blob keyed by group name and position, and a counters table holds named
 * integers. Each TSimStore registers its own named connection in Open, and Load and Save look that
 * connection up by name, so Open must succeed first. Save rewrites both tables in one transaction,
 * and Load reads them back in group and sequence order.
 */
#include "TSimStore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <atomic>

namespace kmx {

namespace {

// The record groups of the state and their names in the table.
struct Group
{
    const char* name;
    // Pointer to one of the snapshot's vector members, so a single loop serves every group.
    std::vector<std::string> TSimSnapshot::*member;
};

// These names are the stored values of the grp column; Load skips rows whose group is not listed
// here.
constexpr Group kGroups[] = {
    {"customer", &TSimSnapshot::customers},   {"open", &TSimSnapshot::openBills},
    {"pending", &TSimSnapshot::pendingBills}, {"history", &TSimSnapshot::history},
    {"fund", &TSimSnapshot::funds},           {"param", &TSimSnapshot::params},
};

QString ErrorOf(const QSqlQuery& query)
{
    return query.lastError().text();
}

} // namespace

TSimStore::TSimStore()
{
    // Gives each instance a distinct name, because adding a connection under an existing name
    // makes Qt replace that connection.
    static std::atomic<int> counter{0};
    connectionName_ = QStringLiteral("kmxsim-state-%1").arg(++counter);
}

TSimStore::~TSimStore()
{
    // The inner scope destroys the QSqlDatabase handle before removeDatabase, as Qt requires that
    // no handle to the connection is still in use.
    if (QSqlDatabase::contains(connectionName_)) {
        {
            QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

bool TSimStore::Open(const QString& fileName, QString* errorText)
{
    // SQLite creates the file when it does not exist, and the CREATE TABLE IF NOT EXISTS
    // statements leave an existing file's rows untouched.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(fileName);
    if (!db.open()) {
        if (errorText) {
            *errorText = fileName + QStringLiteral(": ") + db.lastError().text();
        }
        return false;
    }
    QSqlQuery query(db);
    const char* statements[] = {
        "CREATE TABLE IF NOT EXISTS records (grp TEXT NOT NULL, seq INTEGER NOT NULL, data BLOB NOT NULL, "
        "PRIMARY KEY (grp, seq))",
        "CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    };
    for (const char* statement : statements) {
        if (!query.exec(QString::fromLatin1(statement))) {
            if (errorText) {
                *errorText = fileName + QStringLiteral(": ") + ErrorOf(query);
            }
            return false;
        }
    }
    open_ = true;
    return true;
}

bool TSimStore::Load(TSimSnapshot& snapshot, bool& empty, QString* errorText)
{
    // Set before any check, so every failure path also reports empty.
    empty = true;
    if (!open_) {
        if (errorText) {
            *errorText = QStringLiteral("state file not open");
        }
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT grp, data FROM records ORDER BY grp, seq"))) {
        if (errorText) {
            *errorText = ErrorOf(query);
        }
        return false;
    }
    // The snapshot is cleared only after the first query succeeds; if the counters query then
    // fails, it holds the records but false is returned.
    snapshot = TSimSnapshot{};
    while (query.next()) {
        // Only record rows count, so a file holding counters alone is reported as empty.
        empty = false;
        QString group = query.value(0).toString();
        QByteArray data = query.value(1).toByteArray();
        for (const Group& known : kGroups) {
            if (group == QLatin1String(known.name)) {
                (snapshot.*known.member).emplace_back(data.constData(), size_t(data.size()));
            }
        }
    }
    if (!query.exec(QStringLiteral("SELECT name, value FROM counters"))) {
        if (errorText) {
            *errorText = ErrorOf(query);
        }
        return false;
    }
    while (query.next()) {
        snapshot.counters[query.value(0).toString().toStdString()] = query.value(1).toLongLong();
    }
    return true;
}

bool TSimStore::Save(const TSimSnapshot& snapshot, QString* errorText)
{
    if (!open_) {
        if (errorText) {
            *errorText = QStringLiteral("state file not open");
        }
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
    if (!db.transaction()) {
        if (errorText) {
            *errorText = db.lastError().text();
        }
        return false;
    }
    QSqlQuery query(db);
    // Deleting every row and re-inserting makes Save a full replacement; a record missing from the
    // snapshot disappears from the file.
    bool ok = query.exec(QStringLiteral("DELETE FROM records")) && query.exec(QStringLiteral("DELETE FROM counters"));
    if (ok) {
        ok = query.prepare(QStringLiteral("INSERT INTO records (grp, seq, data) VALUES (?, ?, ?)"));
    }
    for (const Group& group : kGroups) {
        const std::vector<std::string>& blobs = snapshot.*group.member;
        // seq is the index within its group and restarts at 0 for each group, so (grp, seq) stays
        // unique. The ok condition skips all later inserts after the first failure.
        for (size_t i = 0; ok && i < blobs.size(); ++i) {
            query.bindValue(0, QString::fromLatin1(group.name));
            query.bindValue(1, qlonglong(i));
            query.bindValue(2, QByteArray(blobs[i].data(), qsizetype(blobs[i].size())));
            ok = query.exec();
        }
    }
    if (ok) {
        ok = query.prepare(QStringLiteral("INSERT INTO counters (name, value) VALUES (?, ?)"));
    }
    for (auto it = snapshot.counters.begin(); ok && it != snapshot.counters.end(); ++it) {
        query.bindValue(0, QString::fromStdString(it->first));
        query.bindValue(1, qlonglong(it->second));
        ok = query.exec();
    }
    // The rollback leaves the file's previous contents in place.
    if (!ok) {
        if (errorText) {
            *errorText = ErrorOf(query);
        }
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        if (errorText) {
            *errorText = db.lastError().text();
        }
        return false;
    }
    return true;
}

} // namespace kmx
