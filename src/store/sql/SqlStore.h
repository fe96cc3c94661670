#pragma once

#include "store/Store.h"
#include "store/sql/SqlStatements.h"

namespace korvana {

// What the stores that speak SQL share: the statements of SqlStatements for what callers mean,
// run through the store's own execute and scalar. Each store reads (select, insert) its own way
// and gives its own search condition.
class SqlStore : public Store {
public:
    qint64 count(const Selection& selection) override;
    qint64 update(const TableDef& table, qint64 key, const QVector<int>& columns,
                  const QVector<QVariant>& values) override;
    qint64 update(const Selection& selection, const QVector<int>& columns,
                  const QVector<QVariant>& values) override;
    qint64 remove(const Selection& selection) override;
    qint64 deleteRow(const TableDef& table, qint64 key) override;

    // The store's condition on TBMsg's rows that hold words, folded into a selection's
    // statement.
    virtual SearchCondition searchCondition(const TableDef& table,
                                            const QStringList& words) const = 0;

protected:
    using Store::Store;

    // The selection's own: none when it has no words.
    SearchCondition searchOf(const Selection& selection) const;
};

}  // namespace korvana
