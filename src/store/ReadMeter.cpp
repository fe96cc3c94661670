/*
 * Keeps running totals of rows and value bytes in globals, overall and by table name, which
 * addRow() raises together and reset() clears together.
 */
#include "store/ReadMeter.h"

#include <QHash>

namespace korvana::ReadMeter {

namespace {

Counts total;
QHash<QString, Counts> perTable;

// Strings count two bytes per UTF-16 unit and other non-null values a flat 8: "Ana", 7 and null
// make 6 + 8 + 0 = 14.
qint64 bytesOf(const QVariant& v) {
    if (v.isNull()) return 0;
    switch (v.typeId()) {
        case QMetaType::QString:
            return v.toString().size() * qint64(sizeof(QChar));
        case QMetaType::QByteArray:
            return v.toByteArray().size();
        default:
            return 8;
    }
}

}  // namespace

Counts counts() { return total; }

// An unknown table yields zero counts without gaining an entry.
Counts counts(const QString& table) { return perTable.value(table); }

void reset() {
    total = Counts();
    perTable.clear();
}

void addRow(const QString& table, const QVector<QVariant>& values) {
    qint64 bytes = 0;
    for (const QVariant& v : values) bytes += bytesOf(v);
    Counts& t = perTable[table];
    ++t.rows;
    t.bytes += bytes;
    ++total.rows;
    total.bytes += bytes;
}

}  // namespace korvana::ReadMeter
