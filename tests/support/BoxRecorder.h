#pragma once

#include <QStringList>
#include <QVector>

#include "toolkit/MessageBox.h"

// Records every box the program shows and answers it on the user's behalf: the next queued
// answer, else OK. Installed for its lifetime; the one recorder of every suite.
class BoxRecorder {
public:
    BoxRecorder() {
        korvana::MessageBox::setRecorder([this](const korvana::BoxRecord& box) {
            boxes_.append(box);
            sawShowing_ = korvana::MessageBox::isShowing();
            sawShowingError_ = korvana::MessageBox::isShowingError();
            return answers_.isEmpty() ? korvana::BoxAnswer::Ok : answers_.takeFirst();
        });
    }
    ~BoxRecorder() { korvana::MessageBox::setRecorder(nullptr); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    void answerNext(korvana::BoxAnswer answer) { answers_.append(answer); }
    void clear() { boxes_.clear(); }
    const QVector<korvana::BoxRecord>& boxes() const { return boxes_; }
    int count() const { return static_cast<int>(boxes_.size()); }
    korvana::BoxRecord last() const {
        return boxes_.isEmpty() ? korvana::BoxRecord{} : boxes_.last();
    }
    QStringList texts() const {
        QStringList list;
        for (const auto& box : boxes_) list << box.text;
        return list;
    }
    // Whether the last box counted as open (and as an error box) while it was answered.
    bool sawShowing() const { return sawShowing_; }
    bool sawShowingError() const { return sawShowingError_; }

private:
    QVector<korvana::BoxRecord> boxes_;
    QVector<korvana::BoxAnswer> answers_;
    bool sawShowing_ = false;
    bool sawShowingError_ = false;
};
