#pragma once

#include <QString>
#include <QVariant>
#include <QVector>
#include <QtGlobal>

namespace korvana {

// Counts what the views read from the store: rows and the bytes of their values, in all and
// per table. Tests and benchmarks read it to check that a window reads what it shows.
namespace ReadMeter {

struct Counts {
    qint64 rows = 0;
    qint64 bytes = 0;
};

Counts counts();
Counts counts(const QString& table);
void reset();
// One row of the table as the driver gave it.
void addRow(const QString& table, const QVector<QVariant>& values);

}  // namespace ReadMeter
}  // namespace korvana
