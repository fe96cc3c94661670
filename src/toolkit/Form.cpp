#include "toolkit/Form.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>

#include "toolkit/Application.h"
#include "toolkit/Handler.h"

namespace korvana {

namespace {

QFont baseFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    // Where the family is missing, a plain sans serif of the same height stands in.
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

}  // namespace

Form::Form(QWidget* parent) : QWidget(parent, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFont(baseFont());
    if (Application* app = Application::instance()) app->adopt(this);
}

Form::~Form() {
    // showModal() notices through its guard that the window is gone and returns at once.
    if (modalLoop_) modalLoop_->quit();
}

void Form::setFrame(FormFrame frame) {
    Qt::WindowFlags flags = Qt::Window;
    switch (frame) {
        case FormFrame::Normal:
            break;
        case FormFrame::NormalOnTop:
            flags |= Qt::WindowStaysOnTopHint;
            break;
        case FormFrame::BorderlessOnTop:
            flags |= Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
            break;
        case FormFrame::SystemMenuOnTop:
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                     Qt::WindowStaysOnTopHint;
            break;
    }
    // setWindowFlags() hides the window; a visible one is shown again with its new frame.
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible) show();
}

void Form::centerOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void Form::showModal() {
    if (modalLoop_) return;
    QPointer<Form> self(this);
    // Modality takes effect only when the window is shown after setting it.
    if (isVisible()) hide();
    setWindowModality(Qt::ApplicationModal);
    modalFinished_ = false;
    QEventLoop loop;
    modalLoop_ = &loop;
    show();
    raise();
    activateWindow();

    CloseAction action = CloseAction::Hide;
    for (;;) {
        // close() may already have finished the window inside a show or activate handler.
        if (!modalFinished_) loop.exec(QEventLoop::DialogExec);
        if (!self) return;
        // The loop also ends without a close request when the whole program quits.
        const bool asked = modalFinished_;
        modalFinished_ = false;
        action = CloseAction::Hide;
        const bool allowed = runCloseHandlers(action);
        if (!asked) {
            if (!self) return;
            if (!allowed || action != CloseAction::Free) action = CloseAction::Hide;
            break;
        }
        if (!self) return;
        if (allowed && action != CloseAction::None) break;
    }
    modalLoop_ = nullptr;
    // A modal window is not minimised: finishing it hides it.
    if (action == CloseAction::Minimize) action = CloseAction::Hide;
    hide();
    setWindowModality(Qt::NonModal);
    applyCloseAction(action);
}

bool Form::runCloseHandlers(CloseAction& action) {
    QPointer<Form> self(this);
    bool canClose = true;
    if (!guard([&] { FormCloseQuery(canClose); }) || !canClose || !self) return false;
    return guard([&] { FormClose(action); }) && self;
}

void Form::applyCloseAction(CloseAction action) {
    switch (action) {
        case CloseAction::None:
            break;
        case CloseAction::Hide:
            hide();
            break;
        case CloseAction::Free:
            hide();
            deleteLater();
            break;
        case CloseAction::Minimize:
            showMinimized();
            break;
    }
}

void Form::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system (restoring a minimised window): not
    // a new showing of the window.
    if (event->spontaneous()) return;
    activatedSinceShow_ = false;
    guard([this] { FormShow(); });
}

void Form::closeEvent(QCloseEvent* event) {
    if (modalLoop_) {
        // Stays on screen until showModal() returns, where the close handlers run.
        modalFinished_ = true;
        modalLoop_->quit();
        event->ignore();
        return;
    }
    CloseAction action = CloseAction::Hide;
    if (!runCloseHandlers(action)) {
        event->ignore();
        return;
    }
    switch (action) {
        case CloseAction::None:
            event->ignore();
            break;
        case CloseAction::Hide:
            event->accept();
            break;
        case CloseAction::Free:
            event->accept();
            deleteLater();
            break;
        case CloseAction::Minimize:
            event->ignore();
            showMinimized();
            break;
    }
}

void Form::keyPressEvent(QKeyEvent* event) {
    // A button that does not take Enter itself lets it come up to its window.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if (button && button->window() == this && button->isVisible() && button->isEnabled()) {
            event->accept();
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool Form::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && isWindow()) {
        const Application* app = Application::instance();
        const QWidget* previous = app ? app->previousActiveWindow() : nullptr;
        if (!activatedSinceShow_ || (previous && previous != this)) {
            activatedSinceShow_ = true;
            QPointer<Form> self(this);
            guard([this] { FormActivate(); });
            if (!self) return true;
        }
    }
    return QWidget::event(event);
}

}  // namespace korvana
