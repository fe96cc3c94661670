#include "toolkit/DBGrid.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <utility>

#include "toolkit/Abort.h"
#include "toolkit/DateText.h"
#include "toolkit/Handler.h"
#include "toolkit/MessageBox.h"

namespace korvana {

namespace {

// Lies above Qt::UserRole, so it cannot clash with Qt's own roles. The model answers it in
// headerData() and TitleHeader asks for it to choose how a title is painted.
constexpr int kWhiteTitleRole = Qt::UserRole + 1;
const QColor kCellColor(0, 0, 255);
const QColor kTitleColor(0, 0, 128);
const QColor kLineColor(192, 192, 192);

QFont cellFont() {
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(8);
    return font;
}

QFont titleFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    font.setBold(true);
    return font;
}

// The cells paint with their font resolved against the grid's own (what the delegate does with
// the font the model gives): what they are measured with too.
QFont paintingFont(const QWidget* grid) { return cellFont().resolve(grid->font()); }

// The locale's long time format without the time zone, which a stored moment does not carry.
QString longTimeFormat() {
    QString result;
    // A t is dropped only outside literal text. "HH:mm:ss t" leaves "HH:mm:ss " here, and
    // simplified() then takes off the blank that stood before the zone.
    DateText::scanFormat(QLocale().timeFormat(QLocale::LongFormat),
                         [&result](QChar c, bool literal) {
                             if (literal || c != u't') result += c;
                         });
    return result.simplified();
}

// Draws the line under each row; the grid itself draws no lines.
class RowLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The cell comes first, because its background would otherwise cover the line. The painter
        // is shared with the cells that follow, so the pen is put back afterwards.
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(kLineColor);
        // The bottom of a QRect is its last pixel row, so the line stays inside the cell and joins
        // the neighbours' lines into one across the row.
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

// Title row: a white background for the titles that ask for it, the style's for the others
// (a style sheet cannot tell sections apart).
class TitleHeader : public QHeaderView {
public:
    explicit TitleHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
        // Without a model, or for a section the model does not know, the role gives an invalid
        // value that reads as false, so the style paints the section.
        if (!model() ||
            !model()->headerData(logicalIndex, orientation(), kWhiteTitleRole).toBool()) {
            QHeaderView::paintSection(painter, rect, logicalIndex);
            return;
        }
        painter->save();
        painter->fillRect(rect, Qt::white);
        painter->setPen(kLineColor);
        // Only the right and bottom edges are drawn: the left edge is already the right edge of
        // the section before, and a second line there would look double.
        painter->drawLine(rect.topRight(), rect.bottomRight());
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        // This branch bypasses the base painting, which is what reads the model's font and colour
        // roles, so both have to be set by hand.
        painter->setFont(titleFont());
        painter->setPen(kTitleColor);
        const QString title =
            model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
        painter->drawText(rect.adjusted(3, 0, -3, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
        painter->restore();
    }
};

}  // namespace

// The rows of the view as the grid shows them. A row's texts are made the first time it is
// shown (its date formatted once) and kept until the view changes that row: a new message
// repaints its own row alone, and formats nothing else again.
class DBGridModel : public QAbstractTableModel {
public:
    struct Column {
        QString name;
        // Position of the column in the view's table, looked up by name. It is negative while
        // there is no view or the table has no such column, and the cells are then blank.
        int field = -1;
        QString title;
        bool whiteTitle = true;
    };

    explicit DBGridModel(QObject* parent) : QAbstractTableModel(parent) {}

    void setView(TableView* view) {
        beginResetModel();
        view_ = view;
        for (Column& column : columns_) column.field = fieldOf(column.name);
        shownRows_ = viewRows();
        forgetTexts();
        placed_ = false;
        endResetModel();
    }

    int addColumn(Column column) {
        const int at = static_cast<int>(columns_.size());
        column.field = fieldOf(column.name);
        beginInsertColumns(QModelIndex(), at, at);
        columns_ << column;
        forgetTexts();
        endInsertColumns();
        return at;
    }

    // The view put one changed row in place: that row alone comes in, leaves or is repainted.
    // The view tells it once its rows have changed, so between the begin and the end, while
    // Qt still counts the rows as they were, a row shown is found in the view past the step.
    void viewRowInserted(int row) {
        if (row <= texts_.size()) texts_.insert(row, QStringList());
        step_ = {Step::Inserted, row};
        beginInsertRows(QModelIndex(), row, row);
        ++shownRows_;
        step_ = {};
        endInsertRows();
        placed_ = true;
    }
    void viewRowRemoved(int row) {
        if (row < texts_.size()) texts_.remove(row);
        step_ = {Step::Removed, row};
        beginRemoveRows(QModelIndex(), row, row);
        --shownRows_;
        step_ = {};
        endRemoveRows();
        placed_ = true;
    }
    void viewRowUpdated(int row) {
        rowValuesChanged(row);
        placed_ = true;
    }

    // A reset only when the number of rows changed; otherwise the shown cells are repainted,
    // which keeps the scroll position and costs nothing for rows out of sight. Nothing more
    // when the view put each changed row in place already.
    void viewRowsChanged() {
        const int rows = viewRows();
        const bool placed = std::exchange(placed_, false);
        if (placed && rows == shownRows_) return;
        forgetTexts();
        if (rows != shownRows_) {
            beginResetModel();
            shownRows_ = rows;
            endResetModel();
        } else if (rows > 0 && !columns_.isEmpty()) {
            emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1), {Qt::DisplayRole});
        }
    }

    void rowValuesChanged(int row) {
        if (row >= 0 && row < texts_.size()) texts_[row].clear();
        if (row >= 0 && row < shownRows_ && !columns_.isEmpty())
            emit dataChanged(index(row, 0), index(row, columnCount() - 1), {Qt::DisplayRole});
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : shownRows_;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        switch (role) {
            case Qt::DisplayRole: {
                const int row = viewRowOf(index.row());
                if (!view_ || row < 0 || row >= viewRows()) return QString();
                return textsOf(row).value(index.column());
            }
            case Qt::FontRole:
                return font_;
            case Qt::ForegroundRole:
                return kCellColor;
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
            default:
                return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= columns_.size()) return {};
        switch (role) {
            case Qt::DisplayRole:
                return columns_.at(section).title;
            case Qt::FontRole:
                return titleFont_;
            case Qt::ForegroundRole:
                return kTitleColor;
            case Qt::TextAlignmentRole:
                return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
            case kWhiteTitleRole:
                return columns_.at(section).whiteTitle;
            default:
                return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    // The view's row that a row shown stands for (-1: the one that has just left).
    int viewRowOf(int shown) const {
        if (shown < step_.row) return shown;
        switch (step_.kind) {
            case Step::Inserted:
                return shown + 1;
            case Step::Removed:
                return shown == step_.row ? -1 : shown - 1;
            case Step::None:
                break;
        }
        return shown;
    }
    // The texts a view's row shows, made when first asked for.
    const QStringList& textsOf(int row) const {
        if (texts_.size() != viewRows()) texts_ = QVector<QStringList>(viewRows());
        QStringList& texts = texts_[row];
        if (texts.isEmpty() && !columns_.isEmpty()) {
            texts.reserve(columns_.size());
            for (const Column& column : columns_)
                texts << (column.field < 0 ? QString()
                                           : DBGrid::displayText(view_->value(row, column.field)));
        }
        return texts;
    }
    void forgetTexts() { texts_.clear(); }
    int fieldOf(const QString& name) const { return view_ ? view_->table().indexOf(name) : -1; }
    int viewRows() const { return view_ && view_->active() ? view_->rowCount() : 0; }

    QPointer<TableView> view_;
    QVector<Column> columns_;
    mutable QVector<QStringList> texts_;  // by the view's row; empty: not made yet
    int shownRows_ = 0;
    bool placed_ = false;  // rows were put in place one by one since the last rowsChanged
    // The row the view has just put in place, while the rows shown follow it.
    struct Step {
        enum Kind { None, Inserted, Removed } kind = None;
        int row = 0;
    } step_;
    // Kept ready because data() is asked for the font for each cell painted.
    QFont font_ = cellFont();
    QFont titleFont_ = titleFont();
};

DBGrid::DBGrid(QWidget* parent) : QTableView(parent) {
    setHorizontalHeader(new TitleHeader(this));
    model_ = new DBGridModel(this);
    setModel(model_);
    setItemDelegate(new RowLineDelegate(this));

    QHeaderView* titles = horizontalHeader();
    titles->setVisible(true);
    titles->setSectionResizeMode(QHeaderView::Fixed);
    titles->setSectionsMovable(false);
    titles->setSectionsClickable(false);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(false);
    titles->setDefaultSectionSize(defaultColumnWidth);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titles->viewport()->installEventFilter(this);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    applyRowHeight();

    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);  // Tab is handled here, on to the next row
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // A list scrolls by whole rows: none sits half under the title row.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { gridRowChanged(current.row()); });
}

DBGrid::~DBGrid() = default;

void DBGrid::bind(DataSource* source) {
    for (const auto& link : links_) disconnect(link);
    links_.clear();
    source_ = source;
    TableView* v = view();
    model_->setView(v);
    // A default width depends on the column's type, known only now for columns added before.
    for (int column = 0; column < widths_.size(); ++column) applyWidth(column);
    if (v) {
        links_ << connect(v, &TableView::rowInserted, this,
                          [this](int row) { followStep([&] { model_->viewRowInserted(row); }); });
        links_ << connect(v, &TableView::rowRemoved, this,
                          [this](int row) { followStep([&] { model_->viewRowRemoved(row); }); });
        links_ << connect(v, &TableView::rowUpdated, model_, &DBGridModel::viewRowUpdated);
        links_ << connect(v, &TableView::rowsChanged, this, &DBGrid::rowsChanged);
        links_ << connect(v, &TableView::stateChanged, this, &DBGrid::rowsChanged);
        links_ << connect(v, &TableView::currentChanged, this, &DBGrid::showCurrentRow);
        links_ << connect(v, &TableView::fieldChanged, this, [this] {
            if (TableView* v = view()) model_->rowValuesChanged(v->currentRow());
        });
    }
    showCurrentRow();
}

void DBGrid::addColumn(const QString& column, const QString& title, int width, bool whiteTitle) {
    DBGridModel::Column def;
    def.name = column;
    def.title = title;
    def.whiteTitle = whiteTitle;
    const int at = model_->addColumn(def);
    // widths_ runs parallel to the model's columns, with the same positions. The entry has to
    // exist before applyWidth() reads it.
    widths_ << Width{column, width};
    applyWidth(at);
    showCurrentRow();
}

void DBGrid::applyWidth(int column) {
    const Width& width = widths_.at(column);
    setColumnWidth(column, width.asked > 0 ? width.asked : defaultWidthOf(width.column));
}

int DBGrid::defaultWidthOf(const QString& column) const {
    // A date column is as wide as the longest date and time it shows, like its display width.
    TableView* v = view();
    const int index = v ? v->table().indexOf(column) : -1;
    if (index < 0 || v->table().columns.at(index).type != ColumnType::DateTime)
        return defaultColumnWidth;
    // Day, month, hour, minute and second all have two digits, and the time is not midnight, so
    // displayText() does not leave it out. The 12 pixels added below are room around the text.
    const QString widest = displayText(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)));
    return QFontMetrics(paintingFont(this)).horizontalAdvance(widest) + 12;
}

void DBGrid::applyRowHeight() {
    verticalHeader()->setDefaultSectionSize(QFontMetrics(paintingFont(this)).height() + 4);
}

void DBGrid::followStep(const std::function<void()>& step) {
    // Qt moves the current row on its own while rows come and go (a removed current row gives
    // way to the next one, counted as the rows were). That is no choice of the user: the view
    // places its current row itself once its rows are in place, and the grid follows it then.
    const bool wasSyncing = std::exchange(syncing_, true);
    step();
    syncing_ = wasSyncing;
}

void DBGrid::rowsChanged() {
    followStep([this] { model_->viewRowsChanged(); });
    showCurrentRow();
}

bool DBGrid::event(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The painting font follows the grid's: measure again.
        applyRowHeight();
        for (int column = 0; column < widths_.size(); ++column) applyWidth(column);
    }
    return QTableView::event(event);
}

void DBGrid::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    keepTopRowWhole();
}

void DBGrid::updateGeometries() {
    QTableView::updateGeometries();
    keepTopRowWhole();
}

void DBGrid::keepTopRowWhole() {
    const QScrollBar* bar = verticalScrollBar();
    if (verticalScrollMode() != ScrollPerItem || bar->maximum() <= 0 ||
        bar->value() != bar->maximum())
        return;
    const int top = verticalHeader()->sectionPosition(bar->value());
    if (verticalHeader()->offset() == top) return;
    verticalHeader()->setOffset(top);
    viewport()->update();
}

void DBGrid::showCurrentRow() {
    TableView* v = view();
    const int row = v ? v->currentRow() : -1;
    const bool wasSyncing = std::exchange(syncing_, true);
    if (row >= 0 && row < model_->rowCount() && model_->columnCount() > 0) {
        const int column = qMax(0, currentIndex().column());
        const QModelIndex index = model_->index(row, column);
        if (index != currentIndex() || !selectionModel()->isRowSelected(row, QModelIndex()))
            setCurrentIndex(index);
    } else {
        selectionModel()->clear();
    }
    syncing_ = wasSyncing;
}

void DBGrid::gridRowChanged(int row) {
    // A row of -1 comes from a cleared selection or a model reset and says nothing about where the
    // view should stand.
    if (syncing_ || row < 0) return;
    TableView* v = view();
    if (!v || row == v->currentRow()) return;
    guard([v, row] { v->setCurrentRow(row); });
}

// Returns false only when there is no cell to go to, which lets the focus leave an empty list. The
// new index reaches the view through gridRowChanged() when the row changes.
bool DBGrid::moveByTab(bool next) {
    const int rows = model_->rowCount();
    const int columns = model_->columnCount();
    if (rows == 0 || columns == 0) return false;
    const QModelIndex current = currentIndex();
    int row = current.isValid() ? current.row() : 0;
    // Without a current cell the start lies just outside the row: with 3 columns, Tab goes from -1
    // to 0 and Shift+Tab from 3 to 2.
    int column = current.isValid() ? current.column() : (next ? -1 : columns);
    if (next) {
        // With 3 columns and 2 rows, Tab on row 0, column 2 finds no column 3 and goes to row 1,
        // column 0. From row 1, column 2 neither branch applies and both numbers stay.
        if (column + 1 < columns) {
            ++column;
        } else if (row + 1 < rows) {
            ++row;
            column = 0;
        }
    } else {
        if (column > 0) {
            column = qMin(column, columns) - 1;
        } else if (row > 0) {
            --row;
            column = columns - 1;
        }
    }
    // At the last cell (or the first, backwards) the cursor stays: the list keeps the focus.
    setCurrentIndex(model_->index(row, qBound(0, column, columns - 1)));
    return true;
}

bool DBGrid::focusNextPrevChild(bool next) {
    // Qt offers Tab here before it reaches keyPressEvent(), so this is where the focus is kept
    // from leaving a list that has cells.
    if (hasFocus() && moveByTab(next)) return true;
    return QTableView::focusNextPrevChild(next);
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
        case Qt::Key_Insert:
            event->accept();  // a list never adds a row
            return;
        case Qt::Key_Down:
            if (model_->rowCount() == 0 || currentIndex().row() >= model_->rowCount() - 1) {
                event->accept();
                return;
            }
            break;
        case Qt::Key_Delete:
            if (modifiers == Qt::ControlModifier) {
                event->accept();
                TableView* v = view();
                if (v && v->active() && !v->isEmpty()) {
                    guard([v] {
                        // The lists go on refreshing while the box is open: delete the row that
                        // was confirmed, wherever it is now, or nothing if it has gone.
                        const int key = v->table().keyColumn();
                        const qint64 confirmed = v->field(key).asInteger();
                        if (!MessageBox::confirm(QStringLiteral("Delete record?"))) return;
                        if (!v->active()) abortSilently();
                        if (v->field(key).asInteger() != confirmed) {
                            int row = 0;
                            while (row < v->rowCount() &&
                                   v->value(row, key).toLongLong() != confirmed)
                                ++row;
                            if (row == v->rowCount()) abortSilently();
                            v->setCurrentRow(row);
                        }
                        v->deleteCurrent();
                    });
                }
                return;
            }
            break;
        case Qt::Key_Home:
        case Qt::Key_End:
            // A list of whole rows: Home and End (with Ctrl or without) go to its first and last
            // message, in the column the cursor is in.
            if (modifiers == Qt::NoModifier || modifiers == Qt::ControlModifier) {
                event->accept();
                if (model_->rowCount() == 0) return;
                const bool end = event->key() == Qt::Key_End;
                const QModelIndex target = model_->index(end ? model_->rowCount() - 1 : 0,
                                                         qMax(0, currentIndex().column()));
                setCurrentIndex(target);
                scrollTo(target, end ? PositionAtBottom : PositionAtTop);
                return;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The keyboard's double-click: the same handler, on an empty list too.
            if (modifiers == Qt::NoModifier) {
                event->accept();
                emit doubleClicked();
                return;
            }
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (!(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
                const bool next = event->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
                if (moveByTab(next)) {
                    event->accept();
                    return;
                }
            }
            break;
        default:
            break;
    }
    QTableView::keyPressEvent(event);
}

QItemSelectionModel::SelectionFlags DBGrid::selectionCommand(const QModelIndex& index,
                                                             const QEvent*) const {
    // A click beside the rows, or with Ctrl on the selected row, would otherwise leave the
    // current row unmarked.
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // The clicked row becomes current before the signal goes out, so a handler reading the view
    // finds that row. A click on the empty part has no valid index and leaves the current row as
    // it is.
    if (index.isValid() && index != currentIndex()) setCurrentIndex(index);
    emit doubleClicked();
}

bool DBGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        emit doubleClicked();
        // Returning true ends the event here, so the header does not handle the double-click as
        // well.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

// Serves both the painted cells and the width measured in defaultWidthOf(), so the two agree on
// the format. Values other than dates use their plain text form.
QString DBGrid::displayText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QString();
    QDateTime moment;
    switch (value.metaType().id()) {
        case QMetaType::QDateTime:
            moment = value.toDateTime();
            break;
        case QMetaType::QDate:
            // A bare date gets midnight, so the test below leaves the time out.
            moment = QDateTime(value.toDate(), QTime(0, 0));
            break;
        default:
            return value.toString();
    }
    if (!moment.isValid()) return QString();
    const QLocale locale;
    QString text = locale.toString(moment.date(), QLocale::ShortFormat);
    const QTime time = moment.time();
    // Milliseconds are not looked at: 00:00:01 adds the time, while half a second past midnight
    // still shows the date alone.
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += u' ' + locale.toString(time, longTimeFormat());
    return text;
}

}  // namespace korvana
