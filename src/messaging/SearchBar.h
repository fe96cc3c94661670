#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>

#include "store/Store.h"
#include "store/TableView.h"
#include "toolkit/DataSource.h"

class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

// The mailbox's find bar (Ctrl+F): its line, the user's lists narrowed to what is typed there
// and the line that tells what was found. The narrowed lists stand beside the lists rather than
// narrowing them, so that the alerts go on following every new message and the lists keep their
// current rows for when the bar closes. The bar knows the lists, never the mailbox: it says
// what happened and the mailbox binds its grids and moves the focus.
class SearchBar : public QObject {
    Q_OBJECT
public:
    // The bar's controls, from the mailbox's layout.
    struct Controls {
        QWidget* panel = nullptr;
        QLineEdit* line = nullptr;
        QLabel* result = nullptr;
        QToolButton* close = nullptr;
    };
    // lists: the user's lists; the narrowed ones are named names, in the same order, and read
    // the columns columns. shown: which of lists the current tab shows.
    SearchBar(korvana::Store& store, const Controls& controls,
              const QList<korvana::TableView*>& lists, const QStringList& names,
              const QStringList& columns, std::function<int()> shown, QObject* parent);

    // Shown with the focus in its line; closed (Esc), which gives the lists back as they were.
    void open();
    void close();
    // Whether the grids are to show the narrowed lists.
    bool searching() const { return searching_; }
    // The narrowed list of lists[index], and its data source for a grid.
    korvana::TableView* found(int index) const { return found_[index]; }
    korvana::DataSource* source(int index) const { return sources_[index]; }

    // Esc in these widgets (the grids that show the narrowed lists) closes the open bar too.
    void closeOnEscapeIn(const QList<QWidget*>& widgets);

    // Another tab is shown: its narrowed list is read if it has not been yet.
    void shownChanged();
    // The tick: the narrowed lists read so far follow the store as the lists do (one whose
    // search failed stays closed until something else is typed). The first failure.
    std::exception_ptr refresh();

signals:
    // The grids are to show the narrowed lists, or their lists again.
    void searchingChanged();
    // A narrowed list's rows or current row changed.
    void changed();
    // Enter in the line: open the current tab's current message, when it shows one.
    void openAsked();
    // Down in the line, or the bar closed: the focus goes to the current tab's list.
    void listAsked();

private:
    // Reads the narrowed lists for the words typed, or gives the grids their lists back when
    // there are none.
    void apply();
    // Reads the current tab's narrowed list if it has not been read yet, and tells the result.
    void readShown();
    // The bar's line: what was found in the current tab's list, or why the search failed.
    void showResult();
    void setSearching(bool found);
    bool eventFilter(QObject* watched, QEvent* event) override;

    Controls controls_;
    QList<korvana::TableView*> lists_;
    QList<korvana::TableView*> found_;
    QList<korvana::DataSource*> sources_;
    std::function<int()> shown_;
    QList<QWidget*> escapeWidgets_;
    bool searching_ = false;
    // Why the last search failed, shown in the bar's line until the next one.
    QString failure_;
};
