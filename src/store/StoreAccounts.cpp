// The accounts' operations of every store's administration; what a server adds (the owner's
// rights, the roles, who is connected) is in its own.

#include <algorithm>
#include <initializer_list>
#include <memory>

#include "store/Filter.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"

namespace korvana {

namespace {

int column(const TableDef& table, const char* name) { return table.indexOf(QLatin1String(name)); }

// The rows of table whose columns each hold the login.
Selection withLogin(const TableDef& table, const QString& login,
                    std::initializer_list<const char*> columns) {
    Selection s;
    s.table = &table;
    for (const char* name : columns) s.conditions << FilterCondition{column(table, name), login};
    return s;
}

qint64 keyOf(Store& store, const QString& login) {
    const TableDef& tbCad = Schema::tbCad();
    Selection s = withLogin(tbCad, login, {"login"});
    s.columns = {tbCad.keyColumn()};
    const QVector<StoreRow> rows = store.select(s);
    if (rows.isEmpty()) {
        throw StoreError(QString("O banco de mensagens (%1) não tem conta com o login %2; "
                                 "korvana-store contas lista as contas")
                             .arg(store.where(), login),
                         StoreError::Kind::Missing);
    }
    return rows.first().value(tbCad.keyColumn()).toLongLong();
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
        store->update(Schema::tbCad(), key, {column(Schema::tbCad(), "senha")}, {encoding});
    });
}

StoreAdministration::Removal StoreAdministration::removeAccount(const QString& login,
                                                                bool messagesToo) {
    const std::unique_ptr<Store> store = openForAccounts();
    Removal removal;
    store->write([&] {
        const qint64 key = keyOf(*store, login);
        const QString role = roleOf(*store, key);
        const TableDef& tbMsg = Schema::tbMsg();
        const Selection sent = withLogin(tbMsg, login, {"Usuario"});
        const Selection received = withLogin(tbMsg, login, {"PARA"});
        if (messagesToo) {
            // A message to oneself goes with the first: counted once.
            removal.messagesRemoved = store->remove(sent) + store->remove(received);
        } else {
            // Kept for the other person, under a name no login can take: a new account of the
            // same login finds none of them in its lists. A message to oneself is changed by
            // both, and counted once.
            const QString removed = removedName(login);
            const qint64 toOneself = store->count(withLogin(tbMsg, login, {"Usuario", "PARA"}));
            removal.messagesKept = store->update(sent, {column(tbMsg, "Usuario")}, {removed}) +
                                   store->update(received, {column(tbMsg, "PARA")}, {removed}) -
                                   toOneself;
        }
        // The role's row in the accounts' roles goes with the account (ON DELETE CASCADE).
        store->deleteRow(Schema::tbCad(), key);
        removal.roleDropped = !role.isEmpty() && dropRole(*store, role);
    });
    return removal;
}

StoreAdministration::Accounts StoreAdministration::listAccounts() {
    const std::unique_ptr<Store> store = openForAccounts();
    Accounts out;
    store->readTogether([&] {
        const TableDef& tbCad = Schema::tbCad();
        const int login = column(tbCad, "login"), name = column(tbCad, "Nome"),
                  senha = column(tbCad, "senha");
        Selection all;
        all.table = &tbCad;
        all.columns = {login, name, senha};
        std::sort(all.columns.begin(), all.columns.end());
        all.orderBy = login;
        for (const StoreRow& row : store->select(all)) {
            const QString password = row.value(senha).toString();
            out.accounts << Account{row.value(login).toString(), row.value(name).toString(),
                                    !password.isEmpty() && !PasswordHash::isHash(password), 0};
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
