#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace korvana {

enum class CloseAction { None, Hide, Free, Minimize };

// Window frames the windows use.
enum class FormFrame {
    Normal,           // all border icons
    NormalOnTop,      // normal, stays above the program's other windows
    BorderlessOnTop,  // no border and no title bar, on top
    SystemMenuOnTop,  // system menu and minimise only, on top
};

// Base of every window: the hooks, modeless and modal showing, activation and close rules.
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);
    ~Form() override;

    void setFrame(FormFrame frame);
    void centerOnScreen();

    // Shows application-modal and returns when the window is finished; then the close
    // handlers run and the close action (hide by default) is applied.
    void showModal();
    bool isModalShowing() const { return modalLoop_ != nullptr; }

protected:
    // Hooks; each runs through guard(), so StoreError and Abort behave as in a handler.
    virtual void FormShow() {}
    virtual void FormActivate() {}
    virtual void FormClose(CloseAction& action) { Q_UNUSED(action); }
    virtual void FormCloseQuery(bool& canClose) { Q_UNUSED(canClose); }

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Enter on a focused button presses it, in every window.
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool runCloseHandlers(CloseAction& action);
    void applyCloseAction(CloseAction action);

    QEventLoop* modalLoop_ = nullptr;
    bool modalFinished_ = false;
    bool activatedSinceShow_ = false;  // the activation hook has run since the last show
};

}  // namespace korvana
