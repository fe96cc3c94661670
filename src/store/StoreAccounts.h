#pragma once

#include <QString>
#include <QVector>

namespace korvana::StoreAccounts {

// What an administrator does to the accounts of a store (korvana-store senha, remover,
// contas): on a file, anyone who may write it (a member of its group); on a server, its owner
// only. Every failure throws StoreError in the administrator's words.

// Gives the account a new password, stored as the program's Argon2id encoding; on a server the
// account's role takes it in the same transaction. A copy signed in as the account goes on.
void setPassword(const QString& setting, const QString& login, const QString& password);

// What removing an account did.
struct Removal {
    qint64 messagesRemoved = 0;  // with the account
    qint64 messagesKept = 0;     // now under the account's removed name
    bool roleDropped = false;    // a server's role of the account
};
// Removes the account and, on a server, its role, in one transaction. Its messages go with it
// when messagesToo; otherwise they stay in the other person's lists, their login columns turned
// into removedName(login), which no login can be: whoever registers the same login later never
// reads them.
Removal removeAccount(const QString& setting, const QString& login, bool messagesToo);
// The name kept messages of a removed account show: the login and a blank, which every login
// refuses.
QString removedName(const QString& login);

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
Accounts listAccounts(const QString& setting);

}  // namespace korvana::StoreAccounts
