#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

namespace korvana {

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

// The lower-case channel of the change notices (LISTEN folds case, so it must be lower case).
inline constexpr const char* kNoticeChannel = "korvana";
// The columns a notice about a row of table carries, each with its values before and after.
const QStringList& noticeColumns(const TableDef& table);
// The name of table's notifying trigger (and of its function).
QString triggerName(const TableDef& table);

// Permissions of a new store file, which its log and shared-memory files take over: its owner
// and group read and write it, nobody else.
constexpr unsigned kStoreFileMode = 0660;

// Characters no login may hold, beside the blanks, controls and format characters Unicode names
// (Zs, Zl, Zp, Cc, Cf): those, and the ones that show nothing (fillers, variation selectors).
// Two logins that read alike are then one login or a refused one. A server refuses them by this
// list, whatever its locale; the registration window too.
struct CodeRange {
    char32_t first;
    char32_t last;
};
const QVector<CodeRange>& invisibleInLogins();

// Identifier quoted for SQL.
QString quoteIdentifier(const QString& name);

// The default store location, one file for the whole machine (made by the package, shared by
// the group korvana): /var/lib/korvana/BD/LindqorBD.db.
QString defaultStorePath();

// An index of the mailbox lists.
struct IndexDef {
    QString name;
    QString table;
    QStringList columns;
};
const QVector<IndexDef>& indexes();
// Indexes of stores made before, which the ones above replace.
const QStringList& formerIndexes();

// Whether a table's columns, in the table's order, fit a store of `version` when this program
// knows `known`: a store of before the version (0) has exactly the first version's columns,
// which no later version changes; an older one begins with them; one of this program's version
// begins with the program's own, and may hold more.
bool columnsFit(const TableDef& table, const QStringList& columns, int version, int known);
QString createIndexSql(const IndexDef& index);

}  // namespace Schema
}  // namespace korvana
