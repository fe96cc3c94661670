#pragma once

#include "store/StoreAdministration.h"

namespace korvana {

class ServerStore;

// The administration of a store on a PostgreSQL server, run by the store's owner (who needs
// CREATEROLE, or to be a superuser, for the accounts' roles).
class ServerAdministration : public StoreAdministration {
public:
    explicit ServerAdministration(const QString& uri) : StoreAdministration(uri) {}

    // The tables, indexes, roles, rules, rights and notifying triggers in an existing database,
    // in one transaction. Throws StoreError when the database already holds a table of the
    // store.
    void create(const ServerRoles& roles = {}) override;
    // Brings a store of an earlier version (one made before accounts had roles, before the
    // version was kept) to this program's, in one transaction: plain passwords are hashed, every
    // account gets its role. A right the owner or the accounts' group lacks for it is named first,
    // with the command that grants it, and nothing changes.
    void upgrade(const ServerRoles& roles = {}) override;
    // The problems of a store on a server: its version, indexes, unique login, triggers, column
    // types, the accounts' roles, the row rules and the rights of the shared role and the
    // accounts.
    QStringList check() override;
    Version version() override;

protected:
    // Its owner only, who alone may change another person's account and role.
    std::unique_ptr<Store> openForAccounts() override;
    QString roleOf(Store& store, qint64 key) override;
    bool dropRole(Store& store, const QString& role) override;
    void countSessions(Store& store, Accounts& accounts) override;

private:
    static QStringList checkAccess(ServerStore& store);
};

}  // namespace korvana
