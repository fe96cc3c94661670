/*
 * Moves text between a multi-line editor and one column of the current row. Reading replaces the
 * editor's text and clears modified_; typing sets it, and writing happens only while it is set.
 * The write runs when focus leaves the editor or when the view calls the submit function given to
 * bindField().
 */
#include "toolkit/DBMemo.h"

#include <QFocusEvent>
#include <QScrollBar>

#include "store/StoreError.h"
#include "toolkit/MessageBox.h"

namespace korvana {

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on instead of inserting a tab character, so it also leads to the write in
    // focusOutEvent().
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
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

void DBMemo::readFromField() {
    QString value;
    TableView* v = view();
    if (v && column_ >= 0) value = v->currentValue(column_).toString();
    // setPlainText() emits textChanged at once; the flag keeps that from counting as typing.
    loading_ = true;
    // Equal text is not set again, which would lose the cursor position and undo history.
    if (value != toPlainText()) {
        setPlainText(value);
        verticalScrollBar()->setValue(0);
    }
    loading_ = false;
    modified_ = false;
}

void DBMemo::writeToField() {
    TableView* v = view();
    // The read window's memo takes typing on a stored row: nothing of it is stored.
    if (!v || column_ < 0 || !modified_ || !v->isEditing()) return;
    writing_ = true;
    try {
        v->setCurrentValue(column_, toPlainText());
    } catch (...) {
        // modified_ stays true here, so the refused text is still pending and the next submit
        // tries it again.
        writing_ = false;
        throw;
    }
    writing_ = false;
    modified_ = false;
}

void DBMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    // Switching windows or opening a popup such as the context menu is not leaving the field.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    try {
        writeToField();
    } catch (const StoreError& error) {
        MessageBox::errorLater(this, error.text());
    }
}

}  // namespace korvana
