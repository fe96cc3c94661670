/*
 * Each list handed in gets a second view over the same table, and the typed words narrow that view
 * while the original stays as it is. A change in the line runs apply(), which reopens the narrowed
 * views unread, then readShown(), which fetches the current tab's alone. Later tab changes and
 * ticks come in through shownChanged() and refresh(). The flag searching_ tells the grids' owner
 * which set to show, and failure_ holds a store error until the next typing or close().
 */
#include "messaging/SearchBar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>
#include <utility>

#include "store/SearchWords.h"
#include "store/StoreError.h"
#include "toolkit/Handler.h"

SearchBar::SearchBar(korvana::Store& store, const Controls& controls,
                     const QList<korvana::TableView*>& lists, const QStringList& names,
                     const QStringList& columns, std::function<int()> shown, QObject* parent)
    : QObject(parent), controls_(controls), lists_(lists), shown_(std::move(shown)) {
    // One index serves lists_, names, found_ and sources_ alike, so names needs an entry for each
    // list.
    for (int i = 0; i < lists_.size(); ++i) {
        auto* view = new korvana::TableView(&store, lists_[i]->table().name, this);
        view->setObjectName(names[i]);
        view->setReadColumns(columns);
        auto* source = new korvana::DataSource(view, this);
        // The first two characters give way to "Ds": a view named "TbLocUsu" would get the source
        // "DsLocUsu".
        source->setObjectName(QStringLiteral("Ds") + names[i].mid(2));
        connect(view, &korvana::TableView::rowsChanged, this, [this] {
            emit changed();
            showResult();
        });
        connect(view, &korvana::TableView::currentChanged, this, &SearchBar::changed);
        found_ << view;
        sources_ << source;
    }
    korvana::connectHandler(controls_.close, &QToolButton::clicked, this, &SearchBar::close);
    korvana::connectHandler(controls_.line, &QLineEdit::textChanged, this, &SearchBar::apply);
    controls_.line->setMaxLength(korvana::SearchWords::kMaxTypedLength);
    controls_.line->installEventFilter(this);
}

void SearchBar::open() {
    controls_.panel->show();
    controls_.line->setFocus(Qt::ShortcutFocusReason);
    // Text is left here when the bar was already open, as close() empties the line; selected, it
    // goes at the next key typed.
    controls_.line->selectAll();
    showResult();
}

void SearchBar::close() {
    controls_.panel->hide();
    {
        // Without the blocker, clearing would run apply() in the middle of the close; the steps
        // below reset the state themselves.
        const QSignalBlocker quiet(controls_.line);
        controls_.line->clear();
    }
    failure_.clear();
    // Comes before the views close, so that searchingChanged() can put the grids back on their own
    // lists first.
    setSearching(false);
    // Nothing narrowed is kept or followed while the bar is closed.
    for (korvana::TableView* list : std::as_const(found_)) list->close();
    controls_.result->clear();
    emit listAsked();
}

void SearchBar::closeOnEscapeIn(const QList<QWidget*>& widgets) {
    for (QWidget* widget : widgets) {
        // Kept only to be compared with the watched object in eventFilter().
        escapeWidgets_ << widget;
        widget->installEventFilter(this);
    }
}

void SearchBar::shownChanged() { readShown(); }

std::exception_ptr SearchBar::refresh() {
    if (!searching_) return {};
    // One list's failure does not keep the others from refreshing; the first is handed back, and a
    // null pointer means none failed.
    std::exception_ptr first;
    for (korvana::TableView* list : std::as_const(found_)) {
        try {
            // Passes over a view that apply() closed after an error, and one whose tab has not
            // been shown since the last key.
            if (list->active() && list->hasReadRows()) list->refresh();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    return first;
}

void SearchBar::apply() {
    const QString typed = controls_.line->text();
    failure_.clear();
    // The narrowed views stay as they are here; with searching_ false, refresh() and readShown()
    // leave them alone.
    if (korvana::SearchWords::split(typed).isEmpty()) {
        setSearching(false);
        showResult();
        return;
    }
    for (int i = 0; i < found_.size(); ++i) {
        korvana::TableView* list = found_[i];
        try {
            // The user's own list, as the activation filtered it, narrowed. Closed first, so
            // that each key typed reads the current tab's list alone; another tab's is read
            // when it is shown.
            list->close();
            // Taken again at each change, so the narrowed view follows the filter its list has
            // now.
            list->setFilter(lists_[i]->filter());
            list->setFiltered(true);
            list->setSearch(typed);
            list->open();
        } catch (const korvana::StoreError& e) {
            // Told in the bar's line: a box at every key typed would be in the way.
            if (failure_.isEmpty()) failure_ = e.text();
            // Left inactive, which is how readShown() and refresh() know to skip it; the loop goes
            // on with the other lists.
            list->close();
        }
    }
    // Only after the loop, so the grids are not switched to views still set up for the previous
    // words.
    setSearching(true);
    readShown();
}

void SearchBar::readShown() {
    if (searching_) {
        korvana::TableView* list = found_[shown_()];
        try {
            if (list->active()) list->fetch();
        } catch (const korvana::StoreError& e) {
            if (failure_.isEmpty()) failure_ = e.text();
        }
    }
    showResult();
}

void SearchBar::setSearching(bool found) {
    // Going from "a" to "ab" keeps the search on, so the grids are not bound again at each key.
    if (found == searching_) return;
    searching_ = found;
    emit searchingChanged();
}

void SearchBar::showResult() {
    // Row changes can arrive while the panel is hidden; open() therefore shows it before asking
    // for the result.
    if (!controls_.panel->isVisible()) return;
    QString text;
    if (!failure_.isEmpty()) {
        text = failure_;
    } else if (!searching_ && !controls_.line->text().trimmed().isEmpty()) {
        // Symbols alone narrow nothing: said, rather than a whole list with no count.
        text = QStringLiteral("Digite letras ou números para buscar");
    } else if (searching_) {
        // Counts the current tab's view alone, so the number changes with the tab.
        const int found = found_[shown_()]->rowCount();
        text = found == 0   ? QStringLiteral("Nenhuma mensagem encontrada")
               : found == 1 ? QStringLiteral("1 mensagem encontrada")
                            : QStringLiteral("%1 mensagens encontradas").arg(found);
    }
    controls_.result->setText(text);
    controls_.result->setToolTip(text);
}

bool SearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && controls_.panel->isVisible() &&
        escapeWidgets_.contains(watched)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is ignored, but Esc with Shift, Ctrl or Alt goes on to the widget.
        if (key->key() == Qt::Key_Escape && !(key->modifiers() & ~Qt::KeypadModifier)) {
            korvana::guard([this] { close(); });
            return true;
        }
    }
    if (watched == controls_.line && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift with a letter or Ctrl+A must reach the line edit, so combinations leave before the
        // switch.
        if (key->modifiers() & ~Qt::KeypadModifier) return QObject::eventFilter(watched, event);
        switch (key->key()) {
            case Qt::Key_Escape:
                korvana::guard([this] { close(); });
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // The current message of what was found opens, as from the list.
                emit openAsked();
                return true;
            case Qt::Key_Down:
                // On into the list, to choose another message.
                emit listAsked();
                return true;
            default:
                break;
        }
    }
    // The base class returns false, which lets the key go on to the widget it was meant for.
    return QObject::eventFilter(watched, event);
}
