#include "store/ChangeLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

namespace korvana {

namespace {

// The latest changes kept for the views' marks; a view that read longer ago reads again.
constexpr int kChangesKept = 512;

}  // namespace

StoreChange StoreChange::fromPayload(const QByteArray& json, const QString& self) {
    StoreChange change;
    const QJsonObject payload = QJsonDocument::fromJson(json).object();
    change.table = Schema::find(payload.value("t").toString());
    if (!change.table) return change;
    change.unknown = false;
    for (auto it = payload.begin(); it != payload.end(); ++it) {
        const int column = change.table->indexOf(it.key());
        if (column < 0) continue;
        QStringList values;
        bool unknownLogin = false;
        for (const QJsonValue& v : it.value().toArray()) {
            if (v.isString()) values << v.toString();
            if (v.isDouble()) values << QString::number(v.toInteger());
            if (v.isBool() && self.isEmpty()) unknownLogin = true;
            if (v.isBool() && v.toBool() && !self.isEmpty()) values << self;
        }
        if (!unknownLogin) change.values.insert(column, values);
    }
    return change;
}

void ChangeLog::record(StoreChange change) {
    changes_.append({++mark_, std::move(change)});
    if (changes_.size() > kChangesKept) changes_.remove(0, changes_.size() - kChangesKept);
}

ChangedRows ChangeLog::changed(quint64& mark, const TableDef& table,
                               const QVector<FilterCondition>& conditions, quint64 upTo) const {
    ChangedRows out;
    const quint64 last = std::min(upTo, mark_);
    out.upTo = last;
    if (mark >= last) return out;
    if (changes_.isEmpty() || changes_.first().mark > mark + 1) {
        out.any = out.whole = true;  // older than kept
        return out;
    }
    const int key = table.keyColumn();
    QSet<qint64> keys;
    for (auto it = changes_.crbegin(); it != changes_.crend() && it->mark > mark; ++it) {
        if (it->mark > last) continue;
        const StoreChange& change = it->change;
        if (!concerns(change, table, conditions)) continue;
        out.any = true;
        const auto values =
            change.unknown ? change.values.constEnd() : change.values.constFind(key);
        if (values == change.values.constEnd() || values->isEmpty()) {
            out.whole = true;
            break;
        }
        for (const QString& v : *values) keys.insert(v.toLongLong());
    }
    if (!out.any) {
        // None of them concerns the view: it need not look at them again.
        mark = last;
        return out;
    }
    if (!out.whole) {
        out.keys = QVector<qint64>(keys.begin(), keys.end());
        std::sort(out.keys.begin(), out.keys.end());
    }
    return out;
}

bool ChangeLog::concerns(const StoreChange& change, const TableDef& table,
                         const QVector<FilterCondition>& conditions) {
    if (change.table && change.table != &table) return false;
    if (change.unknown) return true;
    // A row that neither had nor has the filtered value of a carried column is not the
    // view's; conditions on other columns cannot rule it out.
    for (const FilterCondition& c : conditions) {
        const auto values = change.values.constFind(c.column);
        // Compared as the statement compares it: the value as bound, not as typed.
        if (values != change.values.constEnd() &&
            !values->contains(Filter::boundValue(c, table).toString()))
            return false;
    }
    return true;
}

}  // namespace korvana
