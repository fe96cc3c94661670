#pragma once

#include <QObject>
#include <QPointer>

#include "store/TableView.h"

namespace korvana {

// The data link between one view and the controls bound to it (`DsUsu`, `DsNoVas`, ...).
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(TableView* view, QObject* parent = nullptr)
        : QObject(parent), view_(view) {}
    TableView* view() const { return view_; }

    // Index of the column in the view's table (case-insensitive); -1 when unknown or unbound.
    int columnIndex(const QString& column) const {
        return view_ ? view_->table().indexOf(column) : -1;
    }
    // The column's definition; only for a valid index.
    const ColumnDef& columnDef(int column) const { return view_->table().columns.at(column); }
    bool isEditing() const { return view_ && view_->isEditing(); }

private:
    QPointer<TableView> view_;
};

}  // namespace korvana
