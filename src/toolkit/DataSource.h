#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <functional>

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

// How a bound input follows the current row of its view. None of these may throw: show runs
// in slots of the view's signals.
struct FieldFollower {
    std::function<bool()> typed;    // something was typed since the value was last shown
    std::function<bool()> writing;  // the input is writing its own column now
    std::function<void()> show;     // show the column's value again
    std::function<void()> submit;   // write what was typed (may throw to refuse the post)
};

// One input's binding: the view and the signal links.
struct FieldBinding {
    QPointer<TableView> view;
    QVector<QMetaObject::Connection> links;
    void drop(QObject* input);
};

// Binds an input to a column of source's view, dropping an earlier binding. The input shows
// the row again when another row becomes current, when the rows are read again (unless
// something was typed), when the view's state changes (an edit beginning keeps what was typed)
// and when someone else changes its column. Its submit is the one way what was typed reaches
// the row: the view calls it at post() (TableView::bindInput), the input itself when the user
// leaves it. Returns the column's index, -1 when unbound or unknown.
int bindField(QWidget* input, DataSource* source, const QString& column, FieldFollower follower,
              FieldBinding& binding);

}  // namespace korvana
