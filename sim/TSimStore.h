#pragma once

#include "TSimBroker.h"

#include <QString>

namespace kmx {

// The practice dealer's state file: an SQLite database that holds the accounts, positions,
// orders, closed trades, fund records and parameters as their record encodings, so that they
// survive a restart of the server.
class TSimStore
{
public:
    TSimStore();
    ~TSimStore();
    TSimStore(const TSimStore&) = delete;
    TSimStore& operator=(const TSimStore&) = delete;

    // Opens (creating when missing) the database file; false plus a text when it cannot be opened
    // or is not a state file.
    bool Open(const QString& fileName, QString* errorText = nullptr);
    // Reads the stored state; `empty` tells a new file that holds none yet.
    bool Load(TSimSnapshot& snapshot, bool& empty, QString* errorText = nullptr);
    // Replaces the stored state in one transaction.
    bool Save(const TSimSnapshot& snapshot, QString* errorText = nullptr);

private:
    QString connectionName_;
    bool open_ = false;
};

} // namespace kmx
