#pragma once

#include <QString>
#include <QVariant>
#include <QVector>
#include <QtGlobal>

namespace korvana {

// Counts what the views read from the store: rows and the bytes of their values, in all and
// per table. Tests and benchmarks read it to check that a window reads what it shows; it
// counts from the first reset on, so a program that never resets it pays nothing per read.
namespace ReadMeter {

struct Counts {
    qint64 rows = 0;
    qint64 bytes = 0;
};

Counts counts();
Counts counts(const QString& table);
// Clears the counts and starts counting.
void reset();
// The rows of one read of the table, as the store gave them (nothing while not counting).
void addRows(const QString& table, const QVector<QVector<QVariant>>& rows);

}  // namespace ReadMeter
}  // namespace korvana
