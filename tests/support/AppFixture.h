#pragma once

#include <QStringList>
#include <QVector>
#include <memory>

#include "BoxRecorder.h"
#include "FindControl.h"
#include "TempStore.h"
#include "WhileModal.h"
#include "app/Navigator.h"
#include "store/Session.h"
#include "toolkit/Attention.h"
#include "toolkit/MessageBox.h"

// Takes every taskbar alert and desktop notification instead of the desktop. Installed for its
// lifetime.
class AttentionRecorder {
public:
    AttentionRecorder();
    ~AttentionRecorder();

    void clear() { requests_.clear(); }
    const QVector<korvana::AttentionRequest>& requests() const { return requests_; }
    int count(korvana::AttentionRequest::Kind kind) const;
    int alerts() const { return count(korvana::AttentionRequest::Kind::Alert); }
    int notifications() const { return count(korvana::AttentionRequest::Kind::Notification); }
    // The last notification (empty when there was none).
    korvana::AttentionRequest lastNotification() const;

private:
    QVector<korvana::AttentionRequest> requests_;
};

class TFrmPrin;

// The program's session on a fresh temporary store (or on a missing one) and its windows made by
// the start-up code, with the box and attention recorders installed. Destroys every window, then
// the session, when it goes.
class AppFixture {
public:
    enum class StoreState { Present, Missing };
    explicit AppFixture(StoreState state = StoreState::Present);
    // The same over a store made before (TempStore::copyOf).
    explicit AppFixture(std::unique_ptr<TempStore> store, StoreState state = StoreState::Present);
    ~AppFixture();

    TempStore& store() { return *store_; }
    korvana::Session& session() { return *session_; }
    BoxRecorder& boxes() { return boxes_; }
    AttentionRecorder& attention() { return attention_; }
    QString storePath() const { return storePath_; }

    // What the start of the event loop does: the login window shown maximised and active.
    void showLogin();
    // Types login and password into the login window and clicks "Acessar".
    void signIn(const QString& login, const QString& password);
    // Double-clicks the first row of the current mailbox's "Novas" list, closes the read window
    // it opens, and lets the mailbox tick. Returns whether a read window was shown.
    bool readFirstNewMessage();
    // Logs off from the current mailbox with its "Logoff" button.
    void logOff();
    // An account whose password is stored as a hash; returns its key.
    qint64 addUser(const QString& login, const QString& password);

    static void settle();  // handles waiting events and deferred deletes
    // One tick of a mailbox's refresh timer, and what it left waiting (its error box).
    static void tick(TFrmPrin* mailbox);

private:
    std::unique_ptr<TempStore> store_;
    QString storePath_;
    std::unique_ptr<korvana::Session> session_;
    BoxRecorder boxes_;
    AttentionRecorder attention_;
};
