#pragma once

#include <QLineEdit>
#include <QPointer>

#include "toolkit/DataSource.h"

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

    // Writes the text into the column now; throws StoreError when the text does not convert.
    void writeToField();
    // Shows the column's value again, dropping what was typed.
    void readFromField();

    // The masked input is empty while none of its positions is filled.
    bool isEmptyText() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyMask();

    QPointer<DataSource> source_;
    int column_ = -1;
    bool lowerCase_ = false;
    bool modified_ = false;
    QString mask_;
};

}  // namespace korvana
