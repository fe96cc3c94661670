#include "app/Navigator.h"

#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "store/Session.h"
#include "toolkit/Handler.h"

TFrmMain* FrmMain = nullptr;
TFrmPrin* FrmPrin = nullptr;
TFrmCadUsu* FrmCadUsu = nullptr;
TFrmEnviarMSG* FrmEnviarMSG = nullptr;
TFrmLerMSG* FrmLerMSG = nullptr;

namespace korvana {

Navigator::Navigator(Session& session, QObject* parent) : QObject(parent), session_(session) {}

Navigator::~Navigator() = default;

void Navigator::createWindows() {
    // The first window made, so the main window: it opens the session's store.
    open(FrmMain);
    // Made hidden and never shown; every opening makes a new instance. The mailbox opens its
    // three views, each trying the store again and telling its own failure.
    open(FrmPrin);
    open(FrmCadUsu);
    open(FrmEnviarMSG);
    open(FrmLerMSG);
}

TFrmPrin* Navigator::openMailbox() {
    // A new mailbox for the login signed in (its label, field and title come from the
    // session); the one it replaces is freed.
    TFrmPrin* mailbox = open(FrmPrin);
    mailbox->show();
    // Its activation installs the user's filters; some window managers would not give it the
    // focus on their own.
    mailbox->activateWindow();
    return mailbox;
}

TFrmEnviarMSG* Navigator::openCompose(const QString& sender) {
    TFrmEnviarMSG* compose = open(FrmEnviarMSG);
    compose->Open(sender);
    return compose;
}

TFrmEnviarMSG* Navigator::openAnswer(const QString& sender, const QString& subject,
                                     const QString& recipient) {
    TFrmEnviarMSG* compose = open(FrmEnviarMSG);
    compose->OpenAnswer(sender, subject, recipient);
    return compose;
}

TFrmLerMSG* Navigator::openMessage(qint64 id) {
    TFrmLerMSG* reader = open(FrmLerMSG);
    reader->OpenMessage(id);
    return reader;
}

void Navigator::logOff(TFrmPrin* mailbox) {
    TFrmEnviarMSG::CloseAll();
    (FrmPrin ? FrmPrin : mailbox)->HideSignedOut();
    session_.signOut();
    if (FrmMain) FrmMain->RestoreSignInPanel();
}

void Navigator::follow(TFrmMain* window) {
    connectHandler(window, &TFrmMain::signedIn, this, &Navigator::openMailbox);
    connectHandler(window, &TFrmMain::registrationAsked, this, [this] { open(FrmCadUsu)->show(); });
}

void Navigator::follow(TFrmPrin* window) {
    connectHandler(window, &TFrmPrin::shown, this, [] {
        if (FrmMain) FrmMain->HideSignInPanel();
    });
    connectHandler(window, &TFrmPrin::activated, this, [] {
        if (FrmMain) FrmMain->AllowClosing(false);
    });
    connectHandler(window, &TFrmPrin::composeAsked, this,
                   [this, window] { openCompose(window->Login())->show(); });
    connectHandler(window, &TFrmPrin::logOffAsked, this, [this, window] { logOff(window); });
    connectHandler(window, &TFrmPrin::messageChosen, this,
                   [this, window](qint64 id, TFrmPrin::List list) { chosen(window, id, list); });
    connectHandler(window, &TFrmPrin::listsRefreshed, this, [window](bool) {
        // The ticking mailbox's grids repaint the rows that changed, and nothing when nothing
        // did: a repaint of the whole window would be most of what a new message costs. Only
        // the current mailbox, when another one ticks, is repainted whole.
        if (FrmPrin && FrmPrin != window) FrmPrin->repaint();
    });
}

void Navigator::follow(TFrmCadUsu* window) {
    connectHandler(window, &TFrmCadUsu::accountStored, this, [] {
        // A failing refresh shows its error but does not stop the thanks and the close.
        if (FrmMain) FrmMain->RefreshAccounts();
    });
    connectHandler(window, &TFrmCadUsu::closed, this, [] {
        // Any close empties the reference, even while another registration window stays open.
        Windows::clear(FrmCadUsu);
        if (FrmMain) FrmMain->ReopenAccounts();
    });
}

void Navigator::follow(TFrmEnviarMSG* window) {
    connectHandler(window, &TFrmEnviarMSG::sent, this, [] {
        if (FrmPrin) FrmPrin->ReopenLists();
    });
    connectHandler(window, &TFrmEnviarMSG::closed, this, [] { Windows::clear(FrmEnviarMSG); });
}

void Navigator::follow(TFrmLerMSG* window) {
    connectHandler(window, &TFrmLerMSG::answerAsked, this,
                   [this, window](const QString& subject, const QString& recipient) {
                       answer(window, subject, recipient);
                   });
}

void Navigator::chosen(TFrmPrin* mailbox, qint64 id, TFrmPrin::List list) {
    TFrmLerMSG* reader = openMessage(id);
    mailbox->MarkOpened(list);
    reader->SetButtonCaption(list == TFrmPrin::List::Envidas ? QStringLiteral("Fechar")
                                                             : QStringLiteral("Responder"));
    reader->showModal();
}

void Navigator::answer(TFrmLerMSG* reader, const QString& subject, const QString& recipient) {
    // The sender is the login of the current mailbox.
    const QString sender = FrmPrin ? FrmPrin->Login() : session_.login();
    TFrmEnviarMSG* compose = openAnswer(sender, subject, recipient);
    // Being modal, the read window only counts as finished here; it stays on screen behind the
    // answer until its handler returns.
    reader->close();
    compose->showModal();
}

}  // namespace korvana
