#pragma once

#include <QStringList>

#include "store/Schema.h"
#include "store/StoreAdministration.h"

namespace korvana::ServerSchema {

// The server's schema as numbered migrations (Migrations::scripts("server")): each script is
// run whole, in the transaction of init or upgrade. The version a store has is the one row of
// kVersionTable: a table, not a comment, so that it is written in the same transaction as what
// it numbers, kept by a dump with the rows, and read by the copies with a right of their own.
inline constexpr const char* kVersionTable = "KorvanaVersao";
int knownVersion();
// The scripts that take a store from version `from` to knownVersion().
QStringList migrations(int from);
// What a store of before the version (0) lacks of the first version's tables: the lists'
// indexes, in place of the former ones.
QStringList formerShapeDdl();
// Makes the version's table where missing, readable by the copies, and sets it to version.
QStringList versionDdl(const ServerRoles& roles, int version);

// What lets each account do only what it may, for the roles given, in schema (its quoted name),
// with owner (the store's owner, who runs them): the accounts' group, the table of their roles
// and notice channels, the functions that sign in and make an account's role, the row rules of
// TBMsg, the rights of the shared role and the group, and the triggers that tell each change to
// those it concerns. Safe to run again (an upgrade runs the same).
QStringList accessDdl(const ServerRoles& roles, const QString& schema, const QString& owner);

// Tells every copy, whatever channel it listens on, to read all it shows again: what was
// written without notices (an upgrade, an owner's own statements) may concern any of them. A
// notice that names no table, on the shared channel, the owner's and every account's.
QString everyCopyReadsAgainSql();

// What a copy compares now and then to learn of changes made without notices (a notifying
// trigger disabled): the rows of table it sees, counted and summed over the columns it reads,
// as one text. Over the lists' columns only, which their indexes hold: no message's text.
QString fingerprintSql(const TableDef& table);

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
// Deletes one of the session's own messages by its key, as the row rules would let it: the
// accounts hold no right on the table that would let them lock it.
inline constexpr const char* kDeleteFunction = "korvana_apagar";
// The trigger on TbCad that makes each new account's role.
inline constexpr const char* kAccountTrigger = "TgContaTbCad";
// The row rules of TBMsg.
const QStringList& policyNames();

// The database's default for how long a session may stay idle inside a transaction: one that
// is left so (a tool, a terminal) holds back every listener's notices, and ends then.
inline constexpr const char* kIdleInTransactionSetting = "idle_in_transaction_session_timeout";
inline constexpr const char* kIdleInTransactionTimeout = "1min";

// What the rows of a store must hold on a server beyond their types, whoever writes them (the
// shared role may insert any account): each a CHECK constraint of its table, named, that init
// makes and upgrade adds.
struct Rule {
    QString table;
    QString name;
    QString condition;  // true for a row that keeps the rule, never null
    QString what;       // what it asks, in the owner's words
};
// A login as the program registers it: composed (NFC), in lower case, without blanks, controls,
// format or invisible characters (Schema::invisibleInLogins), not empty.
inline constexpr const char* kLoginRule = "CkTbCadLogin";
// A password as an Argon2id encoding within PasswordHash's bounds.
inline constexpr const char* kPasswordRule = "CkTbCadSenha";
// A message's read mark is N or S (a message with any other is in none of the lists).
inline constexpr const char* kReadMarkRule = "CkTBMsgLida";
// A message's text is at most kBodyLimitBytes of UTF-8, set when the store is made: 1 MiB, some
// 500 pages of plain text. The owner may set another with ALTER TABLE.
inline constexpr const char* kBodySizeRule = "CkTBMsgTamanho";
inline constexpr qint64 kBodyLimitBytes = 1024 * 1024;
// What the rules are made with on a server: the quoted collation logins are lowered in (empty:
// the database's own), and whether the database holds Unicode (UTF8), which the composed form
// needs.
struct RuleSetting {
    QString collation;
    bool unicode = true;
};
QVector<Rule> rules(const RuleSetting& setting);
// The statement that adds rule to its table (checking the rows there).
QString addRuleSql(const Rule& rule);

// The full-text index of the messages' subjects and texts, kept by the server itself, so that
// what any copy or tool writes is found: a column of TBMsg that a trigger fills with the words,
// and an index over it.
inline constexpr const char* kSearchColumn = "Busca";
inline constexpr const char* kSearchIndex = "IxTBMsgBusca";
inline constexpr const char* kSearchTrigger = "TgBuscaTBMsg";
// The words of a text, as the index and the search take them.
inline constexpr const char* kWordsFunction = "korvana_palavras";
// The query that finds the words given, the last one as the start of a word.
inline constexpr const char* kQueryFunction = "korvana_consulta";
// The keys of the session's own messages that hold the words given (with the owner's rights,
// so that the index serves it under the row rules).
inline constexpr const char* kSearchFunction = "korvana_busca";
// The words of each message paired with its sender and with its recipient ("login word"), and
// their index: a session's search walks its own messages' words alone, so that a common word
// or a short start costs what that session's share of it costs, not what all messages' do.
inline constexpr const char* kOwnersWordsFunction = "korvana_donos_palavras";
inline constexpr const char* kOwnersIndex = "IxTBMsgDonoBusca";
// The query that finds the words given among one login's messages, the last as a start.
inline constexpr const char* kOwnQueryFunction = "korvana_dono_consulta";
// The extension that folds accents: trusted, so the database's owner may make it.
inline constexpr const char* kUnaccentExtension = "unaccent";

// What the search is made with on a server: the quoted schema the unaccent extension lives in,
// and the quoted collation its words are lowered and split in (empty: the database's own).
struct SearchSetting {
    QString unaccentSchema;
    QString collation;
};

// The column, functions, trigger and index of the search, and their rights, in schema (its
// quoted name), after accessDdl. Safe to run again; gives no message its words (searchFillSql
// does).
QStringList searchDdl(const ServerRoles& roles, const QString& schema,
                      const SearchSetting& setting);
// Gives the messages that have none (every message: all of them) their words, without a notice
// per row.
QStringList searchFillSql(bool every);
// The source of what gives a message its words (the words function's and the trigger's), or
// an empty text: when it changes, every message needs its words again.
QString searchSourceSql();

}  // namespace korvana::ServerSchema
