#include "store/StoreAccounts.h"

#include <memory>

#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "store/ServerSchema.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"

namespace korvana::StoreAccounts {

namespace {

using Schema::quoteIdentifier;

// The store opened for administration: a file by whoever may write it (its group), a server by
// its owner only, who alone may change another person's account and role.
std::unique_ptr<Store> administered(const QString& setting) {
    std::unique_ptr<Store> store = Store::forSetting(setting);
    store->open();
    if (StoreSetting::isServerUri(setting) &&
        !store
             ->scalar("SELECT pg_has_role(relowner, 'USAGE') FROM pg_class WHERE oid = "
                      "?::regclass",
                      {quoteIdentifier(Schema::tbCad().name)})
             .toBool()) {
        const QString owner =
            store
                ->scalar("SELECT pg_get_userbyid(relowner) FROM pg_class WHERE oid = ?::regclass",
                         {quoteIdentifier(Schema::tbCad().name)})
                .toString();
        throw StoreError(
            QString("As contas do banco de mensagens (%1) são administradas pelo "
                    "dono dele, %2; o usuário %3 do servidor não é: use o endereço "
                    "com o usuário %2")
                .arg(store->where(), owner, store->scalar("SELECT current_user").toString()),
            StoreError::Kind::Refused);
    }
    return store;
}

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

bool isServer(const Store& store) { return StoreSetting::isServerUri(store.setting()); }

}  // namespace

QString removedName(const QString& login) { return login + QStringLiteral(" (conta removida)"); }

void setPassword(const QString& setting, const QString& login, const QString& password) {
    if (password.isEmpty())
        throw StoreError("A senha nova não pode ser vazia", StoreError::Kind::Invalid);
    // As the registration window takes it.
    if (password.size() > 30)
        throw StoreError("A senha nova pode ter até 30 caracteres", StoreError::Kind::Invalid);
    const std::unique_ptr<Store> store = administered(setting);
    const QString encoding = PasswordHash::hash(password);
    store->write([&] {
        const qint64 key = keyOf(*store, login);
        // On a server the accounts' trigger sets the role's password to the same encoding, in
        // this transaction: sessions already signed in go on, new ones need the new password.
        store->execute("UPDATE \"TbCad\" SET \"senha\" = ? WHERE \"Cod\" = ?", {encoding, key});
    });
}

Removal removeAccount(const QString& setting, const QString& login, bool messagesToo) {
    const std::unique_ptr<Store> store = administered(setting);
    Removal removal;
    store->write([&] {
        const qint64 key = keyOf(*store, login);
        QString role;
        if (isServer(*store)) {
            role = store
                       ->scalar(QString("SELECT papel FROM %1 WHERE \"Cod\" = ?")
                                    .arg(quoteIdentifier(ServerSchema::kAccountsTable)),
                                {key})
                       .toString();
        }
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
        if (!role.isEmpty() &&
            store->scalar("SELECT count(*) FROM pg_roles WHERE rolname = ?", {role}).toInt() > 0) {
            // Its membership of the group goes with it; it owns nothing and holds no right of
            // its own, so nothing stands in the way.
            store->execute("DROP ROLE " + quoteIdentifier(role));
            removal.roleDropped = true;
        }
    });
    return removal;
}

Accounts listAccounts(const QString& setting) {
    const std::unique_ptr<Store> store = administered(setting);
    Accounts out;
    QHash<QString, int> sessions;
    store->readTogether([&] {
        for (const StoreRow& row :
             store->query("SELECT \"login\", \"Nome\", \"senha\" FROM \"TbCad\" ORDER BY "
                          "\"login\"")) {
            const QString senha = row.value(2).toString();
            out.accounts << Account{row.value(0).toString(), row.value(1).toString(),
                                    !senha.isEmpty() && !PasswordHash::isHash(senha), 0};
        }
        if (!isServer(*store)) return;
        out.sessionsKnown = true;
        // Every role's name is there for anyone to read, whatever else is hidden.
        for (const StoreRow& row : store->query(
                 QString("SELECT c.\"login\", count(*) FROM pg_stat_activity a JOIN %1 k ON "
                         "k.papel = a.usename JOIN \"TbCad\" c ON c.\"Cod\" = k.\"Cod\" WHERE "
                         "a.datname = current_database() GROUP BY c.\"login\"")
                     .arg(quoteIdentifier(ServerSchema::kAccountsTable))))
            sessions.insert(row.value(0).toString(), row.value(1).toInt());
        out.unsignedSessions =
            store
                ->scalar(QString("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                 "current_database() AND usename = (SELECT compartilhado FROM "
                                 "%1)")
                             .arg(quoteIdentifier(ServerSchema::kConfTable)))
                .toInt();
    });
    for (Account& a : out.accounts) a.sessions = sessions.value(a.login);
    return out;
}

}  // namespace korvana::StoreAccounts
