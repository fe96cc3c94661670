#pragma once

#include <QString>
#include <QVariant>
#include <QVector>

#include "store/Schema.h"

namespace korvana {

// One condition of a filter: the column (index in its table) equals the value as a whole.
struct FilterCondition {
    int column = -1;
    QString value;
    bool operator==(const FilterCondition&) const = default;
};

namespace Filter {

// Q(x): x between single quotes with every single quote inside doubled.
QString quoted(const QString& value);

// The most conditions one filter may hold; the program's own filters hold two at most.
constexpr int kMaxConditions = 1000;

// Parses `Col='value'` conditions joined by `And` (no blank needed around it; case ignored).
// An empty or blank text yields no condition. Throws StoreError on a malformed text, an
// unknown column or more than kMaxConditions conditions.
QVector<FilterCondition> parse(const QString& text, const TableDef& table);

// The value a condition is compared with, as the store holds the column: a number for the key
// and yes/no columns when the text is one, else the text as the store keeps it (StoreText).
QVariant boundValue(const FilterCondition& condition, const TableDef& table);

}  // namespace Filter
}  // namespace korvana
