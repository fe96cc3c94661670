#pragma once

#include <QList>
#include <QVector>

#include "toolkit/MessageBox.h"

// Answers every box on the user's behalf while it lives: the queued answers first, then OK.
struct BoxRecorder {
    QVector<korvana::BoxRecord> boxes;
    QList<korvana::BoxAnswer> answers;
    bool sawShowing = false;
    bool sawShowingError = false;

    BoxRecorder() {
        korvana::MessageBox::setRecorder([this](const korvana::BoxRecord& box) {
            boxes.append(box);
            sawShowing = korvana::MessageBox::isShowing();
            sawShowingError = korvana::MessageBox::isShowingError();
            return answers.isEmpty() ? korvana::BoxAnswer::Ok : answers.takeFirst();
        });
    }
    ~BoxRecorder() { korvana::MessageBox::setRecorder(nullptr); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;
};
