/*
 * Carries out counts, updates and deletions by having SqlStatements build the statement and
 * passing its text and values together to scalar or execute. Methods that take a selection first
 * turn its words into a search condition through searchOf, so the same words narrow a count, an
 * update and a removal alike.
 */
#include "store/sql/SqlStore.h"

namespace korvana {

// Without words searchCondition is not called, and the empty condition adds nothing to the WHERE.
SearchCondition SqlStore::searchOf(const Selection& selection) const {
    return selection.words.isEmpty() ? SearchCondition{}
                                     : searchCondition(*selection.table, selection.words);
}

qint64 SqlStore::count(const Selection& selection) {
    const SqlStatement s = SqlStatements::count(selection, searchOf(selection));
    return scalar(s.sql, s.values).toLongLong();
}

qint64 SqlStore::update(const TableDef& table, qint64 key, const QVector<int>& columns,
                        const QVector<QVariant>& values) {
    const SqlStatement s = SqlStatements::update(table, key, columns, values);
    return execute(s.sql, s.values);
}

qint64 SqlStore::update(const Selection& selection, const QVector<int>& columns,
                        const QVector<QVariant>& values) {
    const SqlStatement s = SqlStatements::update(selection, searchOf(selection), columns, values);
    return execute(s.sql, s.values);
}

// Deletes all the rows the selection matches, whatever its limit.
qint64 SqlStore::remove(const Selection& selection) {
    const SqlStatement s = SqlStatements::remove(selection, searchOf(selection));
    return execute(s.sql, s.values);
}

qint64 SqlStore::deleteRow(const TableDef& table, qint64 key) {
    const SqlStatement s = SqlStatements::deleteRow(table, key);
    return execute(s.sql, s.values);
}

}  // namespace korvana
