#pragma once

#include <QStringList>

#include "store/TableView.h"

// The text of one column of every row a view holds, in order.
inline QStringList columnOf(const korvana::TableView& view, const QString& column) {
    QStringList out;
    const int index = view.table().indexOf(column);
    for (int row = 0; row < view.rowCount(); ++row) out << view.value(row, index).toString();
    return out;
}
