#pragma once

#include <QObject>
#include <QString>

#include "messaging/UntPrin.h"
#include "toolkit/Windows.h"

class TFrmMain;
class TFrmCadUsu;
class TFrmEnviarMSG;
class TFrmLerMSG;

namespace korvana {
class Session;
}

// The program-wide references to the current instance of each window class, owned here: empty
// before a window is first made, and again once the window it designates is freed.
extern TFrmMain* FrmMain;
extern TFrmPrin* FrmPrin;
extern TFrmCadUsu* FrmCadUsu;
extern TFrmEnviarMSG* FrmEnviarMSG;
extern TFrmLerMSG* FrmLerMSG;

namespace korvana {

// The flow between the windows, in one place. Each window says what happened (signed in,
// registration asked, an account stored, compose or log-off asked, a message chosen, an answer
// asked, a message sent, a window closed); the navigator makes the windows that follow into the
// references and calls the others' named operations. No window knows another.
class Navigator : public QObject {
    Q_OBJECT
public:
    explicit Navigator(Session& session, QObject* parent = nullptr);
    ~Navigator() override;

    // Start-up: the login window (which opens the session's store), then a hidden mailbox,
    // registration, compose and read window, in that order. None of them reads a row.
    void createWindows();

    // A new instance of W into reference, told to the navigator; the instance it replaces is
    // released as Windows::open says.
    template <class W>
    W* open(W*& reference) {
        W* window = Windows::open(reference, session_);
        follow(window);
        return window;
    }

    // The openings the windows' events lead to; each returns the window, not shown yet unless
    // said.
    TFrmPrin* openMailbox();  // for the login signed in, shown
    TFrmEnviarMSG* openCompose(const QString& sender);
    TFrmEnviarMSG* openAnswer(const QString& sender, const QString& subject,
                              const QString& recipient);
    TFrmLerMSG* openMessage(qint64 id);
    // Log-off from mailbox (the current one when there is one).
    void logOff(TFrmPrin* mailbox);

private:
    void follow(TFrmMain* window);
    void follow(TFrmPrin* window);
    void follow(TFrmCadUsu* window);
    void follow(TFrmEnviarMSG* window);
    void follow(TFrmLerMSG* window);

    void chosen(TFrmPrin* mailbox, qint64 id, TFrmPrin::List list);
    void answer(TFrmLerMSG* reader, const QString& subject, const QString& recipient);

    Session& session_;
};

}  // namespace korvana
