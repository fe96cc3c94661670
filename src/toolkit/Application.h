#pragma once

#include <QApplication>
#include <QPointer>
#include <QVector>
#include <functional>

#include "toolkit/Attention.h"
#include "toolkit/MessageBox.h"

namespace korvana {

class Form;

// The application object: title, the forms it owns, terminate, the last-resort catch.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();

    void setTitle(const QString& title);
    QString title() const { return title_; }

    // Ends the event loop once the events already waiting are handled. When quitting is off
    // (tests), only records the request.
    void terminate();
    bool terminateRequested() const { return terminateRequested_; }
    void setQuitOnTerminate(bool quit) { quitOnTerminate_ = quit; }
    void resetTerminateRequest() { terminateRequested_ = false; }

    // Forms adopt themselves when built; destroyed at the latest when the program ends, the
    // first one (the login window) last.
    void adopt(Form* form);
    void destroyForms();

    // The program's window that was active before the current one; nullptr when the focus came
    // from another program or from a message box. "Another program" means the activation left
    // every window of ours (application inactive, or a visible window deactivated with none of
    // ours taking over); hiding the active window does not count, the next one of ours follows.
    QWidget* previousActiveWindow() const { return previous_; }

    bool notify(QObject* receiver, QEvent* event) override;
    // Runs after the last-resort catch in notify() has shown an error that a slot or an event
    // handler let escape; tests make it fail the test. Returns the hook it replaces.
    using LastResortHook = std::function<void()>;
    LastResortHook setLastResortHook(LastResortHook hook);

    // Installed by the tests and benchmarks that need them, empty otherwise: what answers the
    // program's boxes on the user's behalf (MessageBox), and what takes the requests for the
    // user's attention instead of the desktop (Attention).
    void setBoxRecorder(MessageBox::Recorder recorder) { boxRecorder_ = std::move(recorder); }
    const MessageBox::Recorder& boxRecorder() const { return boxRecorder_; }
    void setAttentionRecorder(Attention::Recorder recorder) {
        attentionRecorder_ = std::move(recorder);
    }
    const Attention::Recorder& attentionRecorder() const { return attentionRecorder_; }

signals:
    void terminating();

private:
    void trackActivation(QObject* receiver, QEvent* event);

    QString title_;
    bool terminateRequested_ = false;
    bool quitOnTerminate_ = true;
    QVector<QPointer<Form>> forms_;
    QPointer<QWidget> current_;
    QPointer<QWidget> previous_;
    LastResortHook lastResortHook_;
    MessageBox::Recorder boxRecorder_;
    Attention::Recorder attentionRecorder_;
};

}  // namespace korvana
