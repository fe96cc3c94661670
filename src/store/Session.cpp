#include "store/Session.h"

namespace korvana {

Session::Session(const QString& setting, QObject* parent)
    : QObject(parent), store_(Store::forSetting(setting)) {}

Session::~Session() = default;

bool Session::signIn(const QString& login, const QString& password) {
    if (!store_->isOpen()) store_->open();
    if (!store_->signIn(login, password)) return false;
    setLogin(login);
    return true;
}

void Session::signOut() {
    // On a server the session goes back to the role that serves the login window.
    store_->signOut();
    setLogin(QString());
}

void Session::setLogin(const QString& login) {
    if (login == login_) return;
    login_ = login;
    emit signedInChanged();
}

}  // namespace korvana
