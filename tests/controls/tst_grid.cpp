#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QtTest>

#include "../support/TestMain.h"
#include "Controls.h"
#include "toolkit/DBGrid.h"

using namespace korvana;

namespace {

// The "Envidas" list over three stored messages, shown so that keys and clicks arrive.
struct Mailbox {
    // Declared before the grid so that it is destroyed after it: the grid is bound to a data
    // source that lives in here.
    StoreViews s;
    DBGrid grid;
    explicit Mailbox(int messages = 3) {
        for (int i = 0; i < messages; ++i)
            s.store.addMessage("ana@x", QString("para%1@x").arg(i), QString("Assunto %1").arg(i),
                               "corpo");
        // The view is opened and its rows are read before the grid is bound, so the grid finds
        // them already there. The messages are numbered from 0, so row 1 holds "para1@x" and
        // "Assunto 1".
        s.msg->open();
        s.msg->fetch();
        grid.addColumn("DATA", "Data");  // before bind, as a layout may do
        grid.bind(s.dsMsg.get());
        grid.addColumn("para", "Para", 158, false);
        grid.addColumn("ASSUNTO", "Assunto", 387);
        grid.resize(700, 300);
    }
    bool show() { return showActive(grid); }
    QString cell(int row, int column) const {
        return grid.model()->index(row, column).data().toString();
    }
    // The point is in viewport coordinates, so clicks that use it must be sent to grid.viewport()
    // and not to the grid itself.
    QPoint cellCenter(int row, int column) const {
        return grid.visualRect(grid.model()->index(row, column)).center();
    }
};

// The font a cell paints with: the delegate's own resolution of the model's font against the
// grid's, as the view hands it over.
class PaintingFont : public QStyledItemDelegate {
public:
    // Attributes that the model's font leaves unset, such as bold or letter spacing, are filled in
    // from the grid's font. Measuring with the model's font alone would miss them. The subclass is
    // needed because initStyleOption() is protected.
    QFont of(const QTableView& grid, const QModelIndex& index) const {
        QStyleOptionViewItem option;
        option.initFrom(&grid);
        option.font = grid.font();
        initStyleOption(&option, index);
        return option.font;
    }
};

}  // namespace

class GridTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { usePortugueseLocale(); }
    void columnsAndLook();
    void titleBackground();
    void dateColumnHoldsItsWidestText_data();
    void dateColumnHoldsItsWidestText();
    void displayText_data();
    void displayText();
    void followsCurrentRow();
    void ctrlDelete_data();
    void ctrlDelete();
    void ctrlDeleteOnEmptyList();
    void neverAddsRow_data();
    void neverAddsRow();
    void tabMovesThroughCells();
    void endAndHomeShowWholeRows_data();
    void endAndHomeShowWholeRows();
    void doubleClick_data();
    void doubleClick();
    void refreshPutsChangedRowsInPlace();
    void rowsLeavingKeepTheGridInStep_data();
    void rowsLeavingKeepTheGridInStep();
};

void GridTest::columnsAndLook() {
    Mailbox m;
    // A list shows what its view holds, hidden or shown, and never makes it read.
    QCOMPARE(m.grid.model()->rowCount(), 3);
    {
        // This view is opened but never fetched. Showing a list bound to it must leave it unread,
        // so the list has 0 rows although the store holds 3 messages.
        korvana::TableView unread(&m.s.session.store(), "TBMsg");
        korvana::DataSource link(&unread);
        DBGrid list;
        list.bind(&link);
        list.addColumn("ASSUNTO", "Assunto");
        unread.open();
        QVERIFY(showActive(list));
        QCOMPARE(list.model()->rowCount(), 0);
        QVERIFY(!unread.hasReadRows());
    }
    QVERIFY(m.show());
    QCOMPARE(m.grid.model()->rowCount(), 3);
    QCOMPARE(m.grid.model()->columnCount(), 3);  // only the columns added are shown
    const QStringList titles = {"Data", "Para", "Assunto"};
    // 0 marks the column added without a width; its default is checked against its text further
    // down instead of against a fixed number.
    const QList<int> widths = {0, 158, 387};
    QHeaderView* header = m.grid.horizontalHeader();
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(m.grid.model()->headerData(c, Qt::Horizontal).toString(), titles.at(c));
        if (widths.at(c) > 0) QCOMPARE(m.grid.columnWidth(c), widths.at(c));
        QCOMPARE(header->sectionResizeMode(c), QHeaderView::Fixed);
    }
    QCOMPARE(m.cell(1, 1), QString("para1@x"));
    QCOMPARE(m.cell(2, 2), QString("Assunto 2"));
    // DATA, filled by the store, fits its default width, also when added before binding.
    const QString moment = m.cell(0, 0);
    // A moment at midnight is shown without its time. The space proves that the time is there, so
    // the width check below measures the long form.
    QVERIFY(moment.contains(' '));
    const QFont font = m.grid.model()->index(0, 0).data(Qt::FontRole).value<QFont>();
    QVERIFY(QFontMetrics(font).horizontalAdvance(moment) < m.grid.columnWidth(0));

    QVERIFY(!header->isHidden());
    QVERIFY(!header->sectionsMovable());
    QVERIFY(m.grid.verticalHeader()->isHidden());
    QVERIFY(!m.grid.showGrid());
    QCOMPARE(m.grid.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(m.grid.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(m.grid.editTriggers(), QAbstractItemView::NoEditTriggers);
    // NoEditTriggers stops only editing begun by the user. Without this flag on the cell, a call
    // to edit() can't open an editor either.
    QVERIFY(!(m.grid.model()->flags(m.grid.model()->index(0, 0)) & Qt::ItemIsEditable));

    const QFont cellFont = m.grid.model()->index(0, 0).data(Qt::FontRole).value<QFont>();
    QCOMPARE(cellFont.family(), QString("Times New Roman"));
    QCOMPARE(cellFont.pointSize(), 8);
    QCOMPARE(m.grid.model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(),
             QColor(Qt::blue));
    const QFont titleFont =
        m.grid.model()->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>();
    QCOMPARE(titleFont.family(), QString("Tahoma"));
    QVERIFY(titleFont.bold());
    QCOMPARE(m.grid.model()->headerData(0, Qt::Horizontal, Qt::ForegroundRole).value<QColor>(),
             QColor(0, 0, 128));
}

// Each row changes one attribute of the same 11 pixel font, and each attribute can widen the text.
// Letter spacing of 1, for example, adds 19 pixels to "05/03/2024 14:07:09", which has 19
// characters.
void GridTest::dateColumnHoldsItsWidestText_data() {
    QTest::addColumn<QFont>("gridFont");
    QFont base(QStringLiteral("MS Sans Serif"));
    base.setPixelSize(11);
    QTest::newRow("window face") << base;
    QFont bold = base;
    bold.setBold(true);
    QTest::newRow("bold") << bold;
    QFont wide = base;
    wide.setStretch(QFont::Expanded);
    QTest::newRow("expanded") << wide;
    QFont spaced = base;
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    QTest::newRow("letter spacing") << spaced;
}

// Searches for the widest moment by measuring 12 * 4 * 24 * 7 = 8064 texts in the font the cell
// really paints with, then requires the column to hold that text and its margins. The grid's font
// is set before the window is shown, so the column has to allow for a font it was not created
// with.
void GridTest::dateColumnHoldsItsWidestText() {
    QFETCH(QFont, gridFont);
    Mailbox m;
    m.grid.setFont(gridFont);
    QVERIFY(m.show());
    const QFont font = PaintingFont().of(m.grid, m.grid.model()->index(0, 0));
    const QFontMetrics metrics(font);
    QString widest;
    int advance = 0;
    for (int month = 1; month <= 12; ++month)
        for (int day : {1, 10, 22, 28})
            for (int hour = 0; hour < 24; ++hour)
                for (int minute : {0, 11, 22, 33, 44, 55, 58}) {
                    // The day also picks the year, so 22 gives 22/MM/2022 and repeats a digit as
                    // often as it can. Days stop at 28 because every month has that one. Minute 0
                    // takes second 1, since 00:00:00 would drop the time and give a short text.
                    const QString text = DBGrid::displayText(
                        QDateTime(QDate(2000 + day, month, day),
                                  QTime(hour, minute, minute == 0 ? 1 : minute)));
                    if (metrics.horizontalAdvance(text) > advance) {
                        advance = metrics.horizontalAdvance(text);
                        widest = text;
                    }
                }
    // Qt's common style insets item text on both sides by the focus frame margin plus one pixel; a
    // margin of 2 makes that 2 * (2 + 1) = 6 pixels.
    const int margins =
        2 * (m.grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &m.grid) + 1);
    QVERIFY2(advance + margins <= m.grid.columnWidth(0),
             qPrintable(QString("%1 needs %2 px in %3, the column has %4")
                            .arg(widest)
                            .arg(advance + margins)
                            .arg(QFontInfo(font).family())
                            .arg(m.grid.columnWidth(0))));
    // QFontInfo gives the face really in use, not the one asked for. With another fallback face,
    // the widths measured above would say little about the expected one.
    QCOMPARE(QFontInfo(font).family(), QString("Liberation Serif"));
}

void GridTest::titleBackground() {
    Mailbox m;
    QVERIFY(m.show());
    QHeaderView* header = m.grid.horizontalHeader();
    const QImage image = header->viewport()->grab().toImage();
    const int y = header->height() / 2;
    // Samples 6 pixels inside the section's right edge at half the header's height, to read the
    // background and not the title or the edge. Image and header coordinates agree only at a
    // device pixel ratio of 1.
    auto pixelAtEnd = [&](int section) {
        return image.pixelColor(
            header->sectionViewportPosition(section) + header->sectionSize(section) - 6, y);
    };
    QCOMPARE(pixelAtEnd(2), QColor(Qt::white));
    QVERIFY(pixelAtEnd(1) != QColor(Qt::white));  // "Para" keeps the default title background
}

void GridTest::displayText_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("date and time")
        << QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))) << "05/03/2024 14:07:09";
    // The time is left out only at exactly 00:00:00; the next row, one second later, shows it in
    // full.
    QTest::newRow("midnight") << QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0)))
                              << "05/03/2024";
    QTest::newRow("one second past midnight")
        << QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0, 1))) << "05/03/2024 00:00:01";
    QTest::newRow("empty") << QVariant() << "";
    QTest::newRow("invalid moment") << QVariant(QDateTime()) << "";
    QTest::newRow("text") << QVariant("Oi") << "Oi";
    QTest::newRow("number") << QVariant(qint64(7)) << "7";
}

void GridTest::displayText() {
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(DBGrid::displayText(value), text);
}

// Tests both directions: a row set on the view moves the grid's selection, and a click in the grid
// moves the view. In each case exactly one row is selected and it is the current one.
void GridTest::followsCurrentRow() {
    Mailbox m;
    QVERIFY(m.show());
    QCOMPARE(m.grid.currentIndex().row(), 0);
    m.s.msg->setCurrentRow(2);
    QCOMPARE(m.grid.currentIndex().row(), 2);
    QCOMPARE(m.grid.selectionModel()->selectedRows().size(), 1);
    QCOMPARE(m.grid.selectionModel()->selectedRows().first().row(), 2);

    QTest::mouseClick(m.grid.viewport(), Qt::LeftButton, {}, m.cellCenter(1, 2));
    QCOMPARE(m.s.msg->currentRow(), 1);
    QVERIFY(m.grid.selectionModel()->isRowSelected(1, QModelIndex()));

    // Below the last row, or with Ctrl on the row: the current row stays marked.
    const QPoint below(20, m.grid.rowViewportPosition(2) + m.grid.rowHeight(2) + 20);
    QTest::mouseClick(m.grid.viewport(), Qt::LeftButton, {}, below);
    // By default a Ctrl click on the selected row of a single selection view deselects it, which
    // would leave the current row unmarked.
    QTest::mouseClick(m.grid.viewport(), Qt::LeftButton, Qt::ControlModifier, m.cellCenter(1, 0));
    QCOMPARE(m.s.msg->currentRow(), 1);
    QCOMPARE(m.grid.selectionModel()->selectedRows().size(), 1);
    QVERIFY(m.grid.selectionModel()->isRowSelected(1, QModelIndex()));
}

void GridTest::ctrlDelete_data() {
    QTest::addColumn<BoxAnswer>("answer");
    QTest::addColumn<int>("left");
    QTest::newRow("Cancel") << BoxAnswer::Cancel << 3;
    QTest::newRow("OK") << BoxAnswer::Ok << 2;
}

void GridTest::ctrlDelete() {
    QFETCH(BoxAnswer, answer);
    QFETCH(int, left);
    BoxRecorder boxes;
    // The answer is queued first because the question is asked while keyClick() is still running.
    boxes.answerNext(answer);
    Mailbox m;
    QVERIFY(m.show());
    m.s.msg->setCurrentRow(1);
    QTest::keyClick(&m.grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().first().text, QString("Delete record?"));
    QCOMPARE(boxes.boxes().first().title, QString("Confirm"));
    QCOMPARE(boxes.boxes().first().icon, BoxIcon::Question);
    QCOMPARE(boxes.boxes().first().buttons, BoxButtons::OkCancel);
    QCOMPARE(m.s.store.count("TBMsg"), left);
    QCOMPARE(m.grid.model()->rowCount(), left);
    // Row 1 was current, so "Assunto 1" is the message that must go. The counts above would also
    // fit the loss of a different row.
    QCOMPARE(m.s.store.count("TBMsg", "\"ASSUNTO\" = 'Assunto 1'"), left == 3 ? 1 : 0);
}

void GridTest::ctrlDeleteOnEmptyList() {
    BoxRecorder boxes;
    // No answer is queued here: with no current row to delete, the question must not be asked at
    // all.
    Mailbox m(0);
    QVERIFY(m.show());
    QTest::keyClick(&m.grid, Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(boxes.boxes().isEmpty());
}

void GridTest::neverAddsRow_data() {
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Insert") << Qt::Key_Insert;
    QTest::newRow("down arrow on the last row") << Qt::Key_Down;
}

void GridTest::neverAddsRow() {
    QFETCH(Qt::Key, key);
    Mailbox m;
    QVERIFY(m.show());
    // Row 2 is the last of three, the one place where the down arrow has nowhere to go.
    m.s.msg->setCurrentRow(2);
    QTest::keyClick(&m.grid, key);
    // State and both row counts are checked along with the store, because a row begun but not yet
    // saved would not show in the store's count.
    QCOMPARE(m.s.msg->state(), TableView::State::Browse);
    QCOMPARE(m.s.msg->rowCount(), 3);
    QCOMPARE(m.grid.model()->rowCount(), 3);
    QCOMPARE(m.s.msg->currentRow(), 2);
    QCOMPARE(m.s.store.count("TBMsg"), 3);
}

void GridTest::endAndHomeShowWholeRows_data() {
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("End, Home") << Qt::KeyboardModifiers();
    QTest::newRow("Ctrl+End, Ctrl+Home") << Qt::KeyboardModifiers(Qt::ControlModifier);
}

// A list longer than the grid: End goes to its last message, Home to its first, and the rows
// shown are whole, none under the title row.
void GridTest::endAndHomeShowWholeRows() {
    QFETCH(Qt::KeyboardModifiers, modifiers);
    Mailbox m(40);
    QVERIFY(m.show());
    m.grid.setFocus();
    QTRY_VERIFY(m.grid.hasFocus());
    auto wholeRows = [&m] {
        const int top = m.grid.rowAt(0);
        return top >= 0 && m.grid.rowViewportPosition(top) == 0;
    };
    QTest::keyClick(&m.grid, Qt::Key_End, modifiers);
    QCOMPARE(m.s.msg->currentRow(), 39);
    QCOMPARE(m.grid.currentIndex().row(), 39);
    const QRect last = m.grid.visualRect(m.grid.model()->index(39, 0));
    QVERIFY(last.top() >= 0 && last.bottom() < m.grid.viewport()->height());
    QVERIFY(wholeRows());
    QTest::keyClick(&m.grid, Qt::Key_Home, modifiers);
    QCOMPARE(m.s.msg->currentRow(), 0);
    QCOMPARE(m.grid.rowAt(0), 0);
    QVERIFY(wholeRows());
}

void GridTest::tabMovesThroughCells() {
    Mailbox m;
    QVERIFY(m.show());
    m.grid.setFocus();
    // Focus may arrive only after some events have been handled, so this waits for it instead of
    // checking once.
    QTRY_VERIFY(m.grid.hasFocus());
    auto at = [&m] {
        return qMakePair(m.grid.currentIndex().row(), m.grid.currentIndex().column());
    };
    QCOMPARE(at(), qMakePair(0, 0));
    QTest::keyClick(&m.grid, Qt::Key_Tab);
    QTest::keyClick(&m.grid, Qt::Key_Tab);
    QCOMPARE(at(), qMakePair(0, 2));
    QTest::keyClick(&m.grid, Qt::Key_Tab);
    QCOMPARE(at(), qMakePair(1, 0));
    QCOMPARE(m.s.msg->currentRow(), 1);
    QTest::keyClick(&m.grid, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(at(), qMakePair(0, 2));
    QCOMPARE(m.s.msg->currentRow(), 0);

    // Six tabs lead from (0, 2) to (2, 2), through the three cells of row 1 and then those of row
    // 2. The other four must neither wrap to the top nor pass the focus on.
    for (int i = 0; i < 10; ++i) QTest::keyClick(&m.grid, Qt::Key_Tab);
    QCOMPARE(at(), qMakePair(2, 2));  // the last cell: the list keeps the focus
    QVERIFY(m.grid.hasFocus());
}

void GridTest::doubleClick_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("currentAfter");
    QTest::newRow("title row") << "title" << 0;
    QTest::newRow("below the last row") << "empty" << 0;
    QTest::newRow("a row") << "row" << 2;
}

// The signal must come once wherever the double click lands, even where there is no cell. Only a
// click on a row moves the current row, from 0 to 2 here; the title and the empty area leave it at
// 0.
void GridTest::doubleClick() {
    QFETCH(QString, where);
    QFETCH(int, currentAfter);
    Mailbox m;
    QVERIFY(m.show());
    QSignalSpy spy(&m.grid, &DBGrid::doubleClicked);
    if (where == "title") {
        QHeaderView* header = m.grid.horizontalHeader();
        // The header is a widget with its own viewport, so this event doesn't reach the grid's
        // viewport as the other two do.
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                           QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    } else if (where == "empty") {
        const int below = m.grid.rowViewportPosition(2) + m.grid.rowHeight(2) + 20;
        // Makes sure the point is really inside the list; with taller rows it could fall outside
        // the viewport and test nothing.
        QVERIFY(below < m.grid.viewport()->height());
        QTest::mouseDClick(m.grid.viewport(), Qt::LeftButton, {}, QPoint(20, below));
    } else {
        QTest::mouseDClick(m.grid.viewport(), Qt::LeftButton, {}, m.cellCenter(2, 1));
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m.s.msg->currentRow(), currentAfter);
}

// A refresh repaints the row that changed, inserts the one that came and removes the one that
// left: the grid is never reset, so its scroll position and selection stay.
void GridTest::refreshPutsChangedRowsInPlace() {
    Mailbox m;
    QVERIFY(m.show());
    QAbstractItemModel* model = m.grid.model();
    // The spies are created after the window is shown, so signals from the first load aren't
    // counted. They stay for all three refreshes, and the final check on resets covers every one
    // of them.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy repainted(model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    m.s.store.execute("UPDATE \"TBMsg\" SET \"ASSUNTO\" = 'Mudou' WHERE \"ASSUNTO\" = 'Assunto 1'");
    m.s.msg->refresh();
    QCOMPARE(m.cell(1, 2), QString("Mudou"));
    QCOMPARE(repainted.count(), 1);
    // Arguments 0 and 1 are the first and last changed cells; both lie in row 1, so the rows
    // around it are not repainted.
    QCOMPARE(repainted.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(repainted.first().at(1).toModelIndex().row(), 1);

    m.s.store.addMessage("ana@x", "nova@x", "Nova", "corpo");
    m.s.msg->refresh();
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(m.cell(3, 1), QString("nova@x"));
    QCOMPARE(inserted.count(), 1);
    // Argument 1 is the first row inserted, after the parent index. The list had rows 0 to 2, so
    // the new one comes in at 3.
    QCOMPARE(inserted.first().at(1).toInt(), 3);

    m.s.store.execute("DELETE FROM \"TBMsg\" WHERE \"ASSUNTO\" = 'Assunto 0'");
    m.s.msg->refresh();
    QCOMPARE(model->rowCount(), 3);
    // With "Assunto 0" gone from the top, the message changed earlier moves up from row 1 to row
    // 0.
    QCOMPARE(m.cell(0, 2), QString("Mudou"));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toInt(), 0);
    QCOMPARE(resets.count(), 0);
}

void GridTest::rowsLeavingKeepTheGridInStep_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("refreshes");  // subjects deleted before each, comma-separated
    QTest::newRow("the last gone, then the current first")
        << 0 << QStringList{"Assunto 2", "Assunto 0"};
    QTest::newRow("the current first and the last in one refresh")
        << 0 << QStringList{"Assunto 0,Assunto 2"};
    QTest::newRow("the current in the middle") << 1 << QStringList{"Assunto 1"};
    QTest::newRow("the current last") << 2 << QStringList{"Assunto 2"};
}

// Rows leaving at a refresh, the current one among them: while a row leaves, the others show
// as they were; then the grid shows the view's rows and follows the row the view makes current,
// never a row of its own choosing.
void GridTest::rowsLeavingKeepTheGridInStep() {
    QFETCH(int, current);
    QFETCH(QStringList, refreshes);
    BoxRecorder boxes;
    Mailbox m;
    QVERIFY(m.show());
    QTest::mouseClick(m.grid.viewport(), Qt::LeftButton, {}, m.cellCenter(current, 2));
    QCOMPARE(m.s.msg->currentRow(), current);
    auto shown = [&] {
        QStringList subjects;
        for (int row = 0; row < m.grid.model()->rowCount(); ++row) subjects << m.cell(row, 2);
        return subjects;
    };
    QStringList staying;  // what the grid showed, less the rows that left so far
    QStringList misshown;
    connect(m.grid.model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [&](const QModelIndex&, int first) {
                QStringList now = shown();
                now.removeAt(first);
                staying.removeAt(first);
                if (now != staying) misshown << now.join(", ");
            });
    const int subject = m.s.msg->table().indexOf("ASSUNTO");
    for (const QString& refresh : refreshes) {
        for (const QString& gone : refresh.split(','))
            m.s.store.execute("DELETE FROM \"TBMsg\" WHERE \"ASSUNTO\" = '" + gone + "'");
        staying = shown();
        m.s.msg->refresh();
        QCOMPARE(misshown, QStringList{});
        QCOMPARE(m.grid.model()->rowCount(), m.s.msg->rowCount());
        for (int row = 0; row < m.s.msg->rowCount(); ++row)
            QCOMPARE(m.cell(row, 2), m.s.msg->value(row, subject).toString());
        QCOMPARE(m.grid.currentIndex().row(), m.s.msg->currentRow());
        QVERIFY(m.grid.selectionModel()->isRowSelected(m.s.msg->currentRow(), QModelIndex()));
        QCOMPARE(boxes.texts(), QStringList{});
    }
}

KORVANA_TEST_MAIN(GridTest)
#include "tst_grid.moc"
