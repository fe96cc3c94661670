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

// How a bound input follows the current row of its view.
struct FieldFollower {
    std::function<bool()> typed;    // something was typed since the value was last shown
    std::function<bool()> writing;  // the input is writing its own column now
    std::function<void()> show;     // show the column's value again
    std::function<void()> write;    // write what was typed
};

// Binds an input to a column of source's view, dropping the links of an earlier binding:
// it shows the row again when another row becomes current, when the rows are read again (unless
// something was typed), when the view's state changes (an edit beginning keeps what was typed)
// and when someone else changes its column; it writes what was typed before a post. Returns the
// column's index, -1 when unbound or unknown; links holds the connections made.
int bindField(QWidget* input, DataSource* source, const QString& column, FieldFollower follower,
              QVector<QMetaObject::Connection>& links);

// show as a callable that runs at once, except while the view has read no rows and the input is
// hidden: then it runs once the input is shown, so a hidden input makes its view read nothing.
std::function<void()> showWhenSeen(QWidget* input, TableView* view, std::function<void()> show);

}  // namespace korvana
