#pragma once

#include <QList>
#include <QVector>

#include "toolkit/MessageBox.h"

// Answers every box on the user's behalf while it lives: the queued answers first, then OK.
struct RecordedBoxes {
    QVector<korvana::BoxRecord> boxes;
    QList<korvana::BoxAnswer> answers;
    bool sawShowing = false;
    bool sawShowingError = false;

    RecordedBoxes() {
        korvana::MessageBox::setRecorder([this](const korvana::BoxRecord& box) {
            boxes.append(box);
            sawShowing = korvana::MessageBox::isShowing();
            sawShowingError = korvana::MessageBox::isShowingError();
            return answers.isEmpty() ? korvana::BoxAnswer::Ok : answers.takeFirst();
        });
    }
    ~RecordedBoxes() { korvana::MessageBox::setRecorder(nullptr); }
    RecordedBoxes(const RecordedBoxes&) = delete;
    RecordedBoxes& operator=(const RecordedBoxes&) = delete;
};
