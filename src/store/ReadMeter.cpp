/*
 * Adds up the rows and value bytes reported by addRows(), in total and per table name, in globals
 * that stay at zero until the first reset() turns counting on.
 */
#include "store/ReadMeter.h"

#include <QHash>

namespace korvana::ReadMeter {

namespace {

bool counting = false;
Counts total;
QHash<QString, Counts> perTable;

qint64 bytesOf(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
            return 0;
        case QMetaType::QString:
            // size() counts UTF-16 units of two bytes each, so a text of three letters adds 6.
            return static_cast<const QString*>(v.constData())->size() * qint64(sizeof(QChar));
        case QMetaType::QByteArray:
            return static_cast<const QByteArray*>(v.constData())->size();
        default:
            // A flat size for numbers, dates and the rest, whatever the type really takes.
            return v.isNull() ? 0 : 8;
    }
}

}  // namespace

Counts counts() { return total; }

// value() gives zero counts for a table not read yet, without adding an entry for it.
Counts counts(const QString& table) { return perTable.value(table); }

void reset() {
    counting = true;
    total = Counts();
    perTable.clear();
}

void addRows(const QString& table, const QVector<QVector<QVariant>>& rows) {
    if (!counting || rows.isEmpty()) return;
    qint64 bytes = 0;
    for (const QVector<QVariant>& row : rows)
        for (const QVariant& v : row) bytes += bytesOf(v);
    Counts& t = perTable[table];
    t.rows += rows.size();
    t.bytes += bytes;
    total.rows += rows.size();
    total.bytes += bytes;
}

}  // namespace korvana::ReadMeter
