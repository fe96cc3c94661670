#pragma once

#include <QStringList>

#include "store/Store.h"

namespace korvana::ServerSchema {

// The statements that make the tables of a store in an empty database and the indexes of the
// mailbox lists. The names are those of every store made before, so those stay valid.
QStringList ddl();

// What lets each account do only what it may, for the roles given, in schema (its quoted name),
// with owner (the store's owner, who runs them): the accounts' group, the table of their roles
// and notice channels, the functions that sign in and make an account's role, the row rules of
// TBMsg, the rights of the shared role and the group, and the triggers that tell each change to
// those it concerns. Safe to run again (an upgrade runs the same).
QStringList accessDdl(const ServerRoles& roles, const QString& schema, const QString& owner);

// Owner-only tables: the roles the store was made for, and each account's role and channel.
inline constexpr const char* kConfTable = "KorvanaConf";
inline constexpr const char* kAccountsTable = "KorvanaContas";
// The login of the session's account (null for any other session).
inline constexpr const char* kLoginFunction = "korvana_login";
// The notice channel of the session's account.
inline constexpr const char* kChannelFunction = "korvana_canal";
// For a login: its account's role and the setting part of its password's encoding.
inline constexpr const char* kSignInFunction = "korvana_entrada";
// Makes an account's role (or sets its password) from its key and password encoding.
inline constexpr const char* kAccountFunction = "korvana_criar_conta";
// The trigger on TbCad that makes each new account's role.
inline constexpr const char* kAccountTrigger = "TgContaTbCad";
// The row rules of TBMsg.
const QStringList& policyNames();

}  // namespace korvana::ServerSchema
