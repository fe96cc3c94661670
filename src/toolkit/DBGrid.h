#pragma once

#include <QPointer>
#include <QTableView>
#include <QVector>
#include <functional>

#include "toolkit/DataSource.h"

namespace korvana {

class DBGridModel;

// Read-only list over a view: configured columns with titles and widths, whole-row selection,
// horizontal lines only, no row indicator, columns neither resized nor moved; Tab moves cell to
// cell and on to the next row; Insert and the down arrow never add a row; Ctrl+Delete on a
// non-empty list asks "Delete record?" and deletes the current row. The selection is always the
// current row, whatever is clicked. A double-click anywhere on it (title row and empty part
// included) emits doubleClicked(), and so does Enter. Dates show as short date, a blank and long
// time (time left out at midnight).
class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void bind(DataSource* source);
    // width <= 0: the default width.
    void addColumn(const QString& column, const QString& title, int width = 0,
                   bool whiteTitle = true);

    // Text a cell shows for a value of the column.
    static QString displayText(const QVariant& value);

    static constexpr int defaultColumnWidth = 64;

signals:
    void doubleClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    bool focusNextPrevChild(bool next) override;

private:
    TableView* view() const { return source_ ? source_->view() : nullptr; }
    int defaultWidthOf(const QString& column) const;
    void applyRowHeight();
    void applyWidth(int column);
    // Runs a change of the rows shown with the grid's own moves of its current row kept from
    // the view.
    void followStep(const std::function<void()>& step);
    void rowsChanged();
    void showCurrentRow();
    // Scrolled to the end, Qt aligns the last row with the bottom and cuts the top one; a list
    // shows whole rows, with the space left below the last.
    void keepTopRowWhole();
    void gridRowChanged(int row);
    bool moveByTab(bool next);

    DBGridModel* model_ = nullptr;
    QPointer<DataSource> source_;
    bool syncing_ = false;
    QVector<QMetaObject::Connection> links_;
    struct Width {
        QString column;
        int asked;  // <= 0: the default for the column
    };
    QVector<Width> widths_;
};

}  // namespace korvana
