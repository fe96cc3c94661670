#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QVector>

#include "toolkit/DataSource.h"

namespace korvana {

// Multi-line input bound to a memo column; wraps at its width, vertical scroll bar. Typing on
// a row that is not pending or edited is allowed and never stored.
class DBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DBMemo(QWidget* parent = nullptr);

    void bind(DataSource* source, const QString& column);
    QString text() const { return toPlainText(); }
    void writeToField();
    void readFromField();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    TableView* view() const { return source_ ? source_->view() : nullptr; }

    QPointer<DataSource> source_;
    int column_ = -1;
    bool modified_ = false;
    bool loading_ = false;
    bool writing_ = false;
    FieldBinding binding_;
};

}  // namespace korvana
