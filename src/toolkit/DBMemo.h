#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QVector>
#include <optional>

#include "toolkit/DataSource.h"

namespace korvana {

// Multi-line input bound to a memo column; wraps at its width, vertical scroll bar. Typing on
// a row that is not pending or edited is allowed and never stored.
class DBMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit DBMemo(QWidget* parent = nullptr);

    void bind(DataSource* source, const QString& column);
    // The text, without the breaks put in for showing it.
    QString text() const;
    void writeToField();
    void readFromField();

    // The text as the memo shows a value it cannot change: a run with no place to break longer
    // than kPlainRun characters gets a zero-width space after each character past that. Qt
    // looks for a word boundary to the end of such a run again at every line it lays out, in
    // time that grows with the square of the run; with these breaks the lines fall where Qt
    // would break them anyway (anywhere, at the width; a letter whose ink reaches past its
    // advance may end a line one letter later). Whether breaks were put in.
    static bool withShowingBreaks(const QString& text, QString* shown);
    // Longer than a line of the memo can hold, so that such a run still starts on a line of
    // its own, as Qt places a word that does not fit.
    static constexpr int kPlainRun = 1024;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    TableView* view() const { return source_ ? source_->view() : nullptr; }

    QPointer<DataSource> source_;
    int column_ = -1;
    bool modified_ = false;
    bool loading_ = false;
    bool writing_ = false;
    QString value_;        // the field's text as last read
    bool breaks_ = false;  // shown with breaks put in
    // A long text read while hidden, laid out once shown, at the size and font it shows in.
    std::optional<QString> pending_;
    FieldBinding binding_;
};

}  // namespace korvana
