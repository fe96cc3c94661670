#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace korvana {

class Connection;

enum class Dialect { Sqlite, Postgres };

enum class ColumnType {
    AutoIncrement,  // integer key assigned by the store, read-only
    Text,           // width characters
    Memo,           // text of any length
    DateTime,       // ISO 8601 text in SQLite
    Boolean,
};

struct ColumnDef {
    QString name;
    ColumnType type = ColumnType::Text;
    int width = 0;              // characters for Text, 0 otherwise
    bool utc = false;           // DateTime stored in UTC and shown in local time
    bool nowByDefault = false;  // DateTime filled with the moment the row is stored

    // The text as this column stores it: cut to its width in characters (code points), never
    // between the halves of a surrogate pair.
    QString cut(const QString& text) const;
};

struct TableDef {
    QString name;
    QVector<ColumnDef> columns;

    // Index of the column, matched without regard to case; -1 when there is none.
    int indexOf(const QString& column) const;
    // The auto-increment key column (the row identity).
    int keyColumn() const;
};

namespace Schema {

const TableDef& tbCad();
const TableDef& tbMsg();
const QVector<const TableDef*>& tables();
// The table of that name (case-insensitive), or nullptr.
const TableDef* find(const QString& tableName);

// Statements that create both tables and their indexes.
QStringList ddl(Dialect dialect);

// Permissions of a new store file, which its log and shared-memory files take over: its owner
// and group read and write it, nobody else.
constexpr unsigned kStoreFileMode = 0660;

// Creates a new, empty SQLite store at path (its folder too) in WAL mode. It is built under a
// temporary name in the same folder and moved into place when complete, never over an existing
// file. Throws StoreError when the file already exists or cannot be written.
void createSqliteStore(const QString& path);

// Identifier quoted for SQL.
QString quoteIdentifier(const QString& name);

// The default store location, one file for the whole machine (made by the package, shared by
// the group korvana): /var/lib/korvana/BD/LindqorBD.db.
QString defaultStorePath();

// Checks an existing SQLite store: tables and columns, WAL journal, indexes and integrity.
// Returns the problems found (empty: the store is sound). Throws StoreError when the file
// cannot be opened as a store of this program.
QStringList checkSqliteStore(const QString& path);

// Parts of the check that opening a store also relies on (SQLite; c open).
// The running user may read the file but not write it.
bool readOnlyFile(const QString& path);
bool hasUniqueLogin(Connection& c);
QStringList repeatedLogins(Connection& c);
QString journalModeOf(Connection& c);
// What check reports for each of these problems.
QString readOnlyProblem();
QString journalProblem(const QString& mode);
QString uniqueLoginProblem(const QStringList& repeated);

}  // namespace Schema
}  // namespace korvana
