/*
 * Keeps a plain-text editor in step with one field of a view's current row. Reading fills the
 * editor, typing marks it modified until the next read or successful write, and losing focus
 * writes it back while the view is editing. A long unbroken run may be shown with zero-width
 * spaces added, or held back until the memo is visible, so the editor's raw content can differ
 * from the value; text() accounts for both.
 */
#include "toolkit/DBMemo.h"

#include <QFocusEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <utility>

#include "store/StoreError.h"
#include "toolkit/MessageBox.h"

namespace korvana {

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Filling the editor emits textChanged too, so loading_ keeps a value just read from
        // counting as typing.
        if (!loading_) modified_ = true;
    });
}

void DBMemo::bind(DataSource* source, const QString& column) {
    source_ = source;
    column_ = bindField(this, source, column,
                        {[this] { return modified_; }, [this] { return writing_; },
                         [this] { readFromField(); }, [this] { writeToField(); }},
                        binding_);
    readFromField();
}

namespace {

constexpr QChar kShowingBreak(0x200B);  // zero-width space

}  // namespace

// Leaves shown untouched when it returns false. A run of 1030 plain letters gets breaks at
// positions 1024 to 1029, six in all, so 1036 characters are shown.
bool DBMemo::withShowingBreaks(const QString& text, QString* shown) {
    if (text.size() <= kPlainRun) return false;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    bool inserted = false;
    qsizetype copied = 0;
    for (qsizetype start = 0; start < text.size();) {
        lines.setPosition(start);
        qsizetype end = lines.toNextBoundary();
        if (end < 0) end = text.size();
        if (end - start > kPlainRun) {
            if (!inserted) {
                shown->clear();
                shown->reserve(text.size() * 2);
                inserted = true;
            }
            characters.setPosition(start + kPlainRun);
            // Position 1024 of the run may fall inside a character, such as a surrogate pair;
            // moving on to the next boundary keeps it whole.
            if (!characters.isAtBoundary()) characters.toNextBoundary();
            for (qsizetype at = characters.position(); at > 0 && at < end;
                 at = characters.toNextBoundary()) {
                shown->append(QStringView(text).sliced(copied, at - copied));
                shown->append(kShowingBreak);
                copied = at;
            }
        }
        start = end;
    }
    // The loop copies only up to the last break, so the rest of the text is still to be added.
    if (inserted) shown->append(QStringView(text).sliced(copied));
    return inserted;
}

QString DBMemo::text() const {
    if (!breaks_) return toPlainText();
    // Taken from value_ because the editor is empty while pending_ waits for the memo to be shown.
    if (!modified_) return value_;
    // Typed into a text shown with breaks: never stored, told without the breaks.
    QString typed = toPlainText();
    typed.remove(kShowingBreak);
    return typed;
}

void DBMemo::readFromField() {
    QString value;
    TableView* v = view();
    if (v && column_ >= 0) value = v->currentValue(column_).toString();
    loading_ = true;
    // An unchanged value leaves the editor alone, which keeps the cursor and scroll position.
    // Typing among breaks forces a refill, even if the text matches again.
    if (value != text() || (breaks_ && modified_)) {
        // Breaks only where nothing typed can be stored, so they never reach the store.
        QString shown;
        const bool breaks = !(v && v->isEditing()) && withShowingBreaks(value, &shown);
        value_ = value;
        breaks_ = breaks;
        pending_.reset();
        if (breaks && !isVisible()) {
            // Laid out while hidden it would be laid out again once shown.
            pending_ = std::move(shown);
            clear();
        } else {
            setPlainText(breaks ? shown : value);
            verticalScrollBar()->setValue(0);
        }
    }
    loading_ = false;
    modified_ = false;
}

void DBMemo::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    if (!pending_) return;
    loading_ = true;
    // Emptying pending_ here means a later hide and show does not fill the editor again.
    setPlainText(*std::exchange(pending_, std::nullopt));
    verticalScrollBar()->setValue(0);
    loading_ = false;
}

QMimeData* DBMemo::createMimeDataFromSelection() const {
    QMimeData* data = QPlainTextEdit::createMimeDataFromSelection();
    if (breaks_ && data) {
        QString copied = data->text();
        copied.remove(kShowingBreak);
        data->setText(copied);
    }
    return data;
}

void DBMemo::writeToField() {
    TableView* v = view();
    // The read window's memo takes typing on a stored row: nothing of it is stored.
    if (!v || column_ < 0 || !modified_ || !v->isEditing()) return;
    writing_ = true;
    try {
        v->setCurrentValue(column_, text());
    } catch (...) {
        // modified_ stays set when the write throws, so the typed text still counts as unwritten
        // and a later call tries again.
        writing_ = false;
        throw;
    }
    writing_ = false;
    modified_ = false;
}

void DBMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    // Switching windows or opening a popup, such as the context menu, does not end the input, so
    // nothing is written yet.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    try {
        writeToField();
    } catch (const StoreError& error) {
        MessageBox::errorLater(this, error.text());
    }
}

}  // namespace korvana
