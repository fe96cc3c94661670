#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

#include "store/Schema.h"
#include "store/Store.h"

namespace korvana {

// A condition that keeps the rows whose text holds the words searched for, as one store writes
// it: SQL with ? for its values, bound in order.
struct SearchCondition {
    QString sql;  // empty: no word was typed, every row is kept
    QVector<QVariant> values;
    bool isEmpty() const { return sql.isEmpty(); }
};

// A statement and the values bound to its ? in order.
struct SqlStatement {
    QString sql;
    QVector<QVariant> values;
};

// The statements of SQL both stores write for what their callers mean (Store::select, insert,
// update, deleteRow, count), with the schema's quoted names and a ? for every value, so that no
// value becomes statement text. Each store gives its own search condition and runs the text
// its own way. A selection of the same shape gives the same text, which stays prepared.
namespace SqlStatements {

// The columns a selection reads, in the statement's order: where they go in a row.
QVector<int> columnsOf(const Selection& selection);
// search: the store's condition for selection.words (empty when there are none).
SqlStatement select(const Selection& selection, const SearchCondition& search);
SqlStatement count(const Selection& selection, const SearchCondition& search);
// Gives the returned columns back (RETURNING), unless there are none.
SqlStatement insert(const TableDef& table, const QVector<int>& columns,
                    const QVector<QVariant>& values, const QVector<int>& returned);
SqlStatement update(const TableDef& table, qint64 key, const QVector<int>& columns,
                    const QVector<QVariant>& values);
SqlStatement deleteRow(const TableDef& table, qint64 key);
// Every row the selection selects (its columns, order and limit aside).
SqlStatement update(const Selection& selection, const SearchCondition& search,
                    const QVector<int>& columns, const QVector<QVariant>& values);
SqlStatement remove(const Selection& selection, const SearchCondition& search);

}  // namespace SqlStatements
}  // namespace korvana
