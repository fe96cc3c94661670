/*
 * Ties one store, built from the setting, to the current login, and emits signedInChanged only
 * when that login really changes.
 */
#include "store/Session.h"

namespace korvana {

Session::Session(const QString& setting, QObject* parent)
    : QObject(parent), store_(Store::forSetting(setting)) {}

Session::~Session() = default;

void Session::signIn(const QString& login) {
    if (login == login_) return;
    login_ = login;
    emit signedInChanged();
}

void Session::signOut() { signIn(QString()); }

}  // namespace korvana
