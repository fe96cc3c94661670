#pragma once

#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>

namespace korvana {

class Store;

// Who uses a store on a server. The copies' shared role (named by the URI the copies are set
// to) only looks up logins and registers; each account signs in as its own login role,
// <prefix>_u<Cod>, a member of the group role <prefix>_contas, which holds the accounts' rights.
struct ServerRoles {
    QString shared = QStringLiteral("korvana");
    QString prefix = QStringLiteral("korvana");

    QString group() const { return prefix + QStringLiteral("_contas"); }
};

// What an administrator does to a store (korvana-store and the tests), apart from what a running
// copy does with it (Store): making it, bringing it to this program's version, checking it and
// looking after its accounts. On a file, anyone who may write it (a member of its group); on a
// server, its owner only. Every failure throws StoreError in the administrator's words.
class StoreAdministration {
public:
    // The administration of the store a setting names (a postgresql:// URI is a server,
    // anything else a file path). Connects to nothing yet.
    static std::unique_ptr<StoreAdministration> forSetting(const QString& setting);
    virtual ~StoreAdministration();

    QString setting() const { return setting_; }

    // Makes a new, empty store where the setting points (korvana-store init): a new file, or the
    // tables in an existing database on a server. Throws StoreError when there is one already.
    virtual void create(const ServerRoles& roles = {}) = 0;
    // Brings a store of an earlier version to this program's (korvana-store upgrade): a server
    // store by its owner, who first learns of every right that stands in the way and the command
    // that grants it, before anything changes; a file gets what an earlier version lacked, as
    // opening it for writing gives it.
    virtual void upgrade(const ServerRoles& roles = {}) = 0;
    // The problems of the store (empty: sound), a version behind this program's first. Throws
    // StoreError when it cannot be opened as a store of this program.
    virtual QStringList check() = 0;
    // The schema version the store keeps (0: of before versions were kept; -1: this session
    // cannot read it) and the one this program uses. Throws StoreError when it cannot be opened
    // as a store of this program.
    struct Version {
        int stored = -1;
        int known = 0;
    };
    virtual Version version() = 0;

    // Gives the account a new password, stored as the program's Argon2id encoding; on a server
    // the account's role takes it in the same transaction. A copy signed in as the account goes
    // on.
    void setPassword(const QString& login, const QString& password);

    // What removing an account did.
    struct Removal {
        qint64 messagesRemoved = 0;  // with the account
        qint64 messagesKept = 0;     // now under the account's removed name
        bool roleDropped = false;    // a server's role of the account
    };
    // Removes the account and, on a server, its role, in one transaction. Its messages go with
    // it when messagesToo; otherwise they stay in the other person's lists, their login columns
    // turned into removedName(login), which no login can be: whoever registers the same login
    // later never reads them.
    Removal removeAccount(const QString& login, bool messagesToo);
    // The name kept messages of a removed account show: the login and a blank, which every login
    // refuses.
    static QString removedName(const QString& login);

    struct Account {
        QString login;
        QString name;
        bool plainPassword = false;  // still in the legacy plain form (hashed at its next sign-in)
        int sessions = 0;            // a server's sessions signed in as the account now
    };
    struct Accounts {
        QVector<Account> accounts;   // by login
        bool sessionsKnown = false;  // a server tells who is connected; a file cannot
        int unsignedSessions = 0;    // a server's copies connected and not signed in
    };
    Accounts listAccounts();

protected:
    explicit StoreAdministration(const QString& setting) : setting_(setting) {}

    // The store opened for its accounts to be administered, by whoever may.
    virtual std::unique_ptr<Store> openForAccounts();
    // The account's role on the server (empty: none, or no roles), looked up inside the write.
    virtual QString roleOf(Store& store, qint64 key);
    // Drops the removed account's role, inside the write: whether there was one to drop.
    virtual bool dropRole(Store& store, const QString& role);
    // Who is connected now, where the store can tell.
    virtual void countSessions(Store& store, Accounts& accounts);

    QString setting_;
};

}  // namespace korvana
