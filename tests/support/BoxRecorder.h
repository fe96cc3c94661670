#pragma once

#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

#include "toolkit/Application.h"
#include "toolkit/MessageBox.h"

// Records every box the program shows and answers it on the user's behalf: the next queued
// answer, else OK. Installed for its lifetime; the one recorder of every suite.
class BoxRecorder {
public:
    using Action = std::function<void(const korvana::BoxRecord&)>;

    BoxRecorder() {
        korvana::Application::instance()->setBoxRecorder([this](const korvana::BoxRecord& box) {
            boxes_.append(box);
            sawShowing_ = korvana::MessageBox::isShowing();
            sawShowingError_ = korvana::MessageBox::isShowingError();
            // What goes on while the box is open, before it is answered (a copy: the action may
            // end its own scope).
            if (Action action = action_) action(box);
            return answers_.isEmpty() ? korvana::BoxAnswer::Ok : answers_.takeFirst();
        });
    }
    ~BoxRecorder() { korvana::Application::instance()->setBoxRecorder(nullptr); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    void answerNext(korvana::BoxAnswer answer) { answers_.append(answer); }

    // Runs action on every box while it is open, before it is answered, for as long as the
    // returned scope lives: the action may refer to the test's own frame.
    class Scope {
    public:
        explicit Scope(BoxRecorder& recorder) : recorder_(recorder) {}
        ~Scope() { recorder_.action_ = nullptr; }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        BoxRecorder& recorder_;
    };
    [[nodiscard]] std::unique_ptr<Scope> whileOpen(Action action) {
        action_ = std::move(action);
        return std::make_unique<Scope>(*this);
    }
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
    Action action_;
    bool sawShowing_ = false;
    bool sawShowingError_ = false;
};
