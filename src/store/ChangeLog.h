#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QVector>
#include <limits>

#include "store/Filter.h"
#include "store/Schema.h"

namespace korvana {

// One change of the store as both implementations learn of it (a file from its change record,
// a server from its notices): the table, and the values before and after of the columns the
// lists filter on, or a change of unknown scope.
struct StoreChange {
    const TableDef* table = nullptr;  // nullptr: any table
    bool unknown = true;              // no values: concerns every view of table
    QHash<int, QStringList> values;   // column -> the values the changed row had or has

    // From the text both stores write for a change: {"t":"TBMsg","ID":[old,new],...}. A server
    // tells a session whether a login column was or is its own user's (true/false) rather than
    // the login itself: those values read as self, or as nothing of the view's when false; with
    // no self, such a column concerns every view.
    static StoreChange fromPayload(const QByteArray& json, const QString& self = QString());
};

// What changed since a view's read, as far as it may concern the view.
struct ChangedRows {
    bool any = false;      // something may concern the view
    bool whole = false;    // of unknown scope, or older than kept: the view reads whole
    QVector<qint64> keys;  // otherwise: the keys of the rows that changed, ascending
    // The mark up to which the changes were looked at: a view that reads what they name holds
    // the rows as of this mark, and a change after it is looked at next time.
    quint64 upTo = 0;
    explicit operator bool() const { return any; }
};

// The latest changes of the store, each with its mark, so that a view can ask whether anything
// since its own read concerns it.
class ChangeLog {
public:
    quint64 mark() const { return mark_; }
    void record(StoreChange change);
    // Whether a change after mark, and no later than upTo, may concern rows of table that match
    // conditions; when none does, mark moves on to upTo (or now), so that the changes seen are
    // not looked at again.
    ChangedRows changed(quint64& mark, const TableDef& table,
                        const QVector<FilterCondition>& conditions,
                        quint64 upTo = std::numeric_limits<quint64>::max()) const;
    void clear() { changes_.clear(); }

private:
    struct Entry {
        quint64 mark = 0;
        StoreChange change;
    };
    static bool concerns(const StoreChange& change, const TableDef& table,
                         const QVector<FilterCondition>& conditions);

    quint64 mark_ = 0;
    QVector<Entry> changes_;  // the latest, oldest first
};

}  // namespace korvana
