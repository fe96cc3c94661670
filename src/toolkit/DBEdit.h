#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QVector>

#include "toolkit/DataSource.h"
#include "toolkit/EditMask.h"

namespace korvana {

// Single-line input bound to a column of a view: shows the current row's value, writes what
// was typed on focus-out and before a post (only on a pending or edited row), takes at most
// the column's width, and follows the column's edit mask (masked date and postal code).
// A date that does not convert is refused with the error box, the focus kept and the text
// selected; Esc restores the column's value.
class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);

    void bind(DataSource* source, const QString& column);
    // Turns every typed letter into lower case.
    void setLowerCase(bool on);
    // For a date that must not lie ahead (a birth date): a year of two digits that would put it
    // after today is taken a century earlier.
    void setNotAfterToday(bool on) { notAfterToday_ = on; }

    // Writes what was typed into the column now (the binding's submit, also run when the
    // focus leaves the input); throws StoreError when the text does not convert, Abort while
    // the input is refusing its text.
    void writeToField();
    // Shows the column's value again, dropping what was typed.
    void readFromField();

    // The masked input is empty while none of its positions is filled.
    bool isEmptyText() const;

    // The text as the program reads it: with a mask, the literals kept and a blank in every
    // empty position ("12345-678", "  /  /  "). Hides QLineEdit::text(), which drops blanks.
    QString text() const;
    // Takes a text in the same form; a masked input maps its blanks to empty positions.
    void setText(const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void applyMask();
    void setInputValidator();  // the mask's digits, or lower case, or none
    TableView* view() const;
    QString fieldText() const;
    QVariant convertedValue() const;
    void setShownText(const QString& programText);
    bool setBlank(QChar blank);  // true when it changed
    void fixTypedText();
    void updateLimit(int extraUnits = 0);
    void leave();
    void refuse(const QString& message);

    QPointer<DataSource> source_;
    int column_ = -1;
    bool lowerCase_ = false;
    bool notAfterToday_ = false;
    int limit_ = 0;  // characters; 0: none
    bool modified_ = false;
    QString mask_;
    EditMask editMask_;
    QChar blank_ = u' ';
    bool loading_ = false;
    bool writing_ = false;
    FieldBinding binding_;
    QMetaObject::Connection maskLink_;
};

}  // namespace korvana
