#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QVector>
#include <functional>
#include <memory>

#include "store/Store.h"
#include "store/StoreAdministration.h"

// A fresh store made by the same code as `korvana-store init`, and a second session on it
// that acts as another running copy of the program. The store is a file in a temporary folder,
// or, when KORVANA_TEST_STORE names a PostgreSQL server (a superuser's URI, set by CTest for
// the suites that run over the test server), a fresh database on that server, dropped after,
// with roles of its own (named after the database, dropped after too): the copies' shared role
// and the accounts' roles.
class TempStore {
public:
    TempStore();
    ~TempStore();
    // A store holding what seeded holds now, made much faster than seeding it again: the file
    // copied, or a database made from seeded's as its template. It keeps seeded's roles (the
    // accounts' roles are the cluster's, named in the rows copied); those made on the copy
    // go with it. The other copy of seeded is closed first (a template may have no session).
    static std::unique_ptr<TempStore> copyOf(TempStore& seeded);

    // The store's connection setting: the file's path or the database's URI, as its owner (the
    // superuser, who sees and may change everything).
    QString path() const { return path_; }
    // What the program's copies are set to: the file's path, or the URI of the shared role.
    QString programPath() const;
    // The roles of the store on the server (or of a database createDatabase made).
    korvana::ServerRoles roles() const { return rolesOf(rolesDatabase_); }
    static korvana::ServerRoles rolesOf(const QString& database);
    // The password of every shared role made here.
    static QString sharedPassword() { return QStringLiteral("copias-s3nha"); }
    // The URI of database as role with password.
    static QString uriAs(const QString& uri, const QString& role, const QString& password);
    bool isServer() const { return !database_.isEmpty(); }
    // The test server's superuser URI (KORVANA_TEST_STORE), or an empty string.
    static QString serverUri();
    // Runs sql on the test server's own database as its superuser, outside any transaction (a
    // database's connections are allowed and refused from outside it). Throws on failure.
    static void administer(const QString& sql);
    // A new empty database on the test server and its shared role (rolesOf); returns its URI.
    // Dropped by the destructor, with every role named after it.
    QString createDatabase();
    // A new empty database as createDatabase makes it, owned by a role of its own,
    // <database>_dono (password "dono"), who is no superuser: `ownerOptions` are its role's
    // options beside LOGIN (CREATEROLE, for instance).
    struct OwnedDatabase {
        QString uri;  // as the server's superuser
        QString database;
        korvana::ServerRoles roles;
        QString owner;
    };
    OwnedDatabase createOwnedDatabase(const QString& ownerOptions = {});
    // Waits (up to 5 s) until connection has a change notice from the server waiting, so that
    // its next tick is sure to see a write that the other copy committed; on a file nothing
    // travels, so it returns at once.
    static void awaitNotice(korvana::Store& connection);
    // The program's connection under test: after each write made here, the notice of that
    // write has reached it (see awaitNotice), so the program's next tick sees the write.
    void setWatched(std::function<korvana::Store*()> watched) { watched_ = std::move(watched); }
    // The other copy's connection (opened on first use).
    korvana::Store& other();

    // Stored through the other copy; return the new row's key. senha is stored as given in a
    // file; a server takes no plain password, and stores its hash.
    qint64 addAccount(const QString& login, const QString& senha, const QString& nome = "Teste");
    qint64 addMessage(const QString& from, const QString& to, const QString& subject,
                      const QString& body, const QString& lida = "N");

    // Rows of a table as the store holds them now (column name -> value), ordered by key;
    // where is an optional SQL condition written by the test itself.
    QVector<QVariantMap> rows(const QString& table, const QString& where = QString());
    int count(const QString& table, const QString& where = QString());
    // Runs a statement of the test's own through the other copy.
    void execute(const QString& sql);

private:
    struct Empty {};
    explicit TempStore(Empty);
    QTemporaryDir dir_;
    QString path_;
    QString database_;
    QString rolesDatabase_;    // the database the roles are named after (a copy's: its seed's)
    QStringList seededRoles_;  // a copy's roles that were there when it was made: kept
    QStringList databases_;    // made on the server, dropped at the end
    std::unique_ptr<korvana::Store> other_;
    std::function<korvana::Store*()> watched_;
    // concerns: whether the watched copy hears of the change (a server tells a signed-in copy
    // only of its own messages, a copy not signed in only of accounts).
    void written(int rows, bool concerns = true);
    // Whether the watched copy hears of a change of accounts or of messages between logins
    // (none: maybe its own).
    bool hears(bool messages, const QStringList& logins = {}) const;
};
