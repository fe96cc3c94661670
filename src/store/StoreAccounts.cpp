// The accounts' operations of every store's administration; what a server adds (the owner's
// rights, the roles, who is connected) is in its own.

#include <memory>

#include "store/PasswordHash.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"

namespace korvana {

namespace {

qint64 keyOf(Store& store, const QString& login) {
    const QVariant key = store.scalar("SELECT \"Cod\" FROM \"TbCad\" WHERE \"login\" = ?", {login});
    if (!key.isValid()) {
        throw StoreError(QString("O banco de mensagens (%1) não tem conta com o login %2; "
                                 "korvana-store contas lista as contas")
                             .arg(store.where(), login),
                         StoreError::Kind::Missing);
    }
    return key.toLongLong();
}

}  // namespace

QString StoreAdministration::removedName(const QString& login) {
    return login + QStringLiteral(" (conta removida)");
}

void StoreAdministration::setPassword(const QString& login, const QString& password) {
    if (password.isEmpty())
        throw StoreError("A senha nova não pode ser vazia", StoreError::Kind::Invalid);
    // As the registration window takes it.
    if (password.size() > 30)
        throw StoreError("A senha nova pode ter até 30 caracteres", StoreError::Kind::Invalid);
    const std::unique_ptr<Store> store = openForAccounts();
    const QString encoding = PasswordHash::hash(password);
    store->write([&] {
        const qint64 key = keyOf(*store, login);
        // On a server the accounts' trigger sets the role's password to the same encoding, in
        // this transaction: sessions already signed in go on, new ones need the new password.
        store->execute("UPDATE \"TbCad\" SET \"senha\" = ? WHERE \"Cod\" = ?", {encoding, key});
    });
}

StoreAdministration::Removal StoreAdministration::removeAccount(const QString& login,
                                                                bool messagesToo) {
    const std::unique_ptr<Store> store = openForAccounts();
    Removal removal;
    store->write([&] {
        const qint64 key = keyOf(*store, login);
        const QString role = roleOf(*store, key);
        if (messagesToo) {
            removal.messagesRemoved = store->execute(
                "DELETE FROM \"TBMsg\" WHERE \"Usuario\" = ? OR \"PARA\" = ?", {login, login});
        } else {
            // Kept for the other person, under a name no login can take: a new account of the
            // same login finds none of them in its lists.
            const QString removed = removedName(login);
            removal.messagesKept =
                store
                    ->scalar("SELECT count(*) FROM \"TBMsg\" WHERE \"Usuario\" = ? OR \"PARA\" = ?",
                             {login, login})
                    .toLongLong();
            store->execute("UPDATE \"TBMsg\" SET \"Usuario\" = ? WHERE \"Usuario\" = ?",
                           {removed, login});
            store->execute("UPDATE \"TBMsg\" SET \"PARA\" = ? WHERE \"PARA\" = ?",
                           {removed, login});
        }
        // The role's row in the accounts' roles goes with the account (ON DELETE CASCADE).
        store->execute("DELETE FROM \"TbCad\" WHERE \"Cod\" = ?", {key});
        removal.roleDropped = !role.isEmpty() && dropRole(*store, role);
    });
    return removal;
}

StoreAdministration::Accounts StoreAdministration::listAccounts() {
    const std::unique_ptr<Store> store = openForAccounts();
    Accounts out;
    store->readTogether([&] {
        for (const StoreRow& row :
             store->query("SELECT \"login\", \"Nome\", \"senha\" FROM \"TbCad\" ORDER BY "
                          "\"login\"")) {
            const QString senha = row.value(2).toString();
            out.accounts << Account{row.value(0).toString(), row.value(1).toString(),
                                    !senha.isEmpty() && !PasswordHash::isHash(senha), 0};
        }
        countSessions(*store, out);
    });
    return out;
}

std::unique_ptr<Store> StoreAdministration::openForAccounts() {
    std::unique_ptr<Store> store = Store::forSetting(setting_);
    store->open();
    return store;
}

QString StoreAdministration::roleOf(Store&, qint64) { return {}; }

bool StoreAdministration::dropRole(Store&, const QString&) { return false; }

void StoreAdministration::countSessions(Store&, Accounts&) {}

}  // namespace korvana
