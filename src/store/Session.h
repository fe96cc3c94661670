#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "store/Store.h"

namespace korvana {

// What a running copy works with: the store it opened (and the setting it was opened from) and
// the login signed in on it, which only the session holds. The windows are each given the
// session when they are made and reach the store only through it.
class Session : public QObject {
    Q_OBJECT
public:
    // A session on the store the setting names; the store is opened by its first use.
    explicit Session(const QString& setting, QObject* parent = nullptr);
    ~Session() override;

    Store& store() { return *store_; }
    QString setting() const { return store_->setting(); }

    // The login signed in; empty before a sign-in and after a log-off.
    QString login() const { return login_; }
    bool signedIn() const { return !login_.isEmpty(); }
    // Signs login in with password on the store, opened first if need be (Store::signIn: the
    // account must exist): whether it was accepted. Store errors are thrown, and leave the session
    // as it was.
    bool signIn(const QString& login, const QString& password);
    // Log-off: the store back to what comes before a sign-in, and no login. Never throws.
    void signOut();

signals:
    void signedInChanged();

private:
    void setLogin(const QString& login);

    std::unique_ptr<Store> store_;
    QString login_;
};

}  // namespace korvana
