#include "store/server/ServerAdministration.h"

#include <libpq-fe.h>

#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"
#include "store/server/ServerConnection.h"
#include "store/server/ServerSchema.h"
#include "store/server/ServerStore.h"

namespace korvana {

using namespace server;

namespace {

// A login as the owner can read it in a text: each blank, control or invisible character as its
// code point, so that two logins that look alike read apart.
QString shownLogin(const QString& login) {
    QString out;
    for (const char32_t c : login.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        bool hidden = category == QChar::Separator_Space || category == QChar::Separator_Line ||
                      category == QChar::Separator_Paragraph || category == QChar::Other_Control ||
                      category == QChar::Other_Format;
        for (const Schema::CodeRange& r : Schema::invisibleInLogins())
            hidden = hidden || (c >= r.first && c <= r.last);
        out += hidden ? QString("<U+%1>").arg(uint(c), 4, 16, QChar('0')).toUpper()
                      : QString::fromUcs4(&c, 1);
    }
    return '\'' + out + '\'';
}

// The rows of rule's table that break it, a few at most: their key and, for an account, its login
// (null: none).
constexpr int kBreakingShown = 20;
QString breakingSql(const ServerSchema::Rule& rule) {
    const TableDef* table = Schema::find(rule.table);
    const QString key = Schema::quoteIdentifier(table->columns[table->keyColumn()].name);
    return QString("SELECT %1, %2 FROM %3 WHERE (%4) IS NOT TRUE ORDER BY %1 LIMIT %5")
        .arg(key, table == &Schema::tbCad() ? QString("\"login\"") : QString("NULL"),
             Schema::quoteIdentifier(rule.table), rule.condition,
             QString::number(kBreakingShown + 1));
}
// Those rows in the owner's words ("a conta 4 (login 'eva@x<U+0020>')"), with what the rule asks.
QString breakingText(const ServerSchema::Rule& rule, const QVector<QStringList>& rows) {
    QStringList shown;
    for (const QStringList& row : rows.mid(0, kBreakingShown)) {
        if (rule.table != Schema::tbCad().name)
            shown << QString("a mensagem %1").arg(row.value(0));
        else if (row.value(1).isNull())
            shown << QString("a conta %1 (sem login)").arg(row.value(0));
        else
            shown << QString("a conta %1 (login %2)").arg(row.value(0), shownLogin(row.value(1)));
    }
    if (rows.size() > kBreakingShown) shown << "outras";
    return QString("%1 contraria(m) a regra %2 da tabela %3: %4")
        .arg(shown.join(", "), rule.name, rule.table, rule.what);
}

// Whether the database has Unicode's own lower case and letters (ICU), whatever its locale.
const char* const kIcuSql =
    "SELECT count(*) FROM pg_collation WHERE collname = 'und-x-icu' AND collprovider = 'i'";
// What the rules are made with on this database; value gives the first value of a query.
ServerSchema::RuleSetting ruleSetting(const std::function<QString(const QString&)>& value) {
    ServerSchema::RuleSetting setting;
    if (value(kIcuSql) != "0") setting.collation = "\"und-x-icu\"";
    setting.unicode = value("SELECT current_setting('server_encoding')") == "UTF8";
    return setting;
}

// Whether a rule's constraint is on its table, and whether the rows there were checked by it.
const char* const kRuleSql =
    "SELECT count(*), bool_and(convalidated) FROM pg_constraint WHERE contype = 'c' AND conname "
    "= $1 AND conrelid = to_regclass($2)";

// What the store's owner runs: one session, each statement checked, failures told with text.
class Administration {
public:
    explicit Administration(const QString& uri) : conn_(connectServer(uri)) {}
    ~Administration() { PQfinish(conn_); }
    Result run(const QString& sql, const char* failure,
               const QVector<QByteArray>& values = {}) const {
        QString state, message;
        Result r = attempt(sql, state, message, values);
        if (!r) {
            if (state.startsWith("KV")) throw StoreError(message, StoreError::Kind::Invalid);
            throw StoreError(QString::fromUtf8(failure).arg(message), ServerStore::kindOf(state));
        }
        return r;
    }
    // Runs sql; on failure, null, with the SQLSTATE and the server's message.
    Result attempt(const QString& sql, QString& state, QString& message,
                   const QVector<QByteArray>& values = {}) const {
        QVector<const char*> pointers;
        for (const QByteArray& v : values) pointers << (v.isNull() ? nullptr : v.constData());
        Result r(values.isEmpty()
                     ? PQexec(conn_, sql.toUtf8().constData())
                     : PQexecParams(conn_, sql.toUtf8().constData(), int(values.size()), nullptr,
                                    pointers.constData(), nullptr, nullptr, 0));
        if (succeeded(r.get())) return r;
        state = stateOf(r.get());
        message = messageOf(r.get(), conn_);
        return nullptr;
    }
    // The first value of sql's first row, or a null string.
    QString text(const QString& sql) const {
        const Result r = run(sql, kReadFailure);
        return PQntuples(r.get()) > 0 && !PQgetisnull(r.get(), 0, 0)
                   ? QString::fromUtf8(PQgetvalue(r.get(), 0, 0))
                   : QString();
    }
    // Runs fn in one transaction: all of it, or nothing (DDL is transactional on a server).
    void transaction(const std::function<void()>& fn, const char* failure) const {
        run("BEGIN", failure);
        try {
            fn();
            run("COMMIT", failure);
        } catch (...) {
            PQclear(PQexec(conn_, "ROLLBACK"));
            throw;
        }
    }
    // Every row of sql as text, a null QString for a null value.
    QVector<QStringList> rows(const QString& sql, const QVector<QByteArray>& values = {}) const {
        const Result r = run(sql, kReadFailure, values);
        QVector<QStringList> out;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            QStringList row;
            for (int c = 0; c < PQnfields(r.get()); ++c)
                row << (PQgetisnull(r.get(), i, c) ? QString()
                                                   : QString::fromUtf8(PQgetvalue(r.get(), i, c)));
            out << row;
        }
        return out;
    }
    // The quoted schema the store is in, and the role that runs this (the store's owner).
    QString schema() const {
        return QString::fromUtf8(
            PQgetvalue(run("SELECT quote_ident(current_schema())", kReadFailure).get(), 0, 0));
    }
    QString owner() const {
        return QString::fromUtf8(PQgetvalue(run("SELECT current_user", kReadFailure).get(), 0, 0));
    }
    QStringList tablesPresent() const {
        const Result tables =
            run("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                "current_schema()",
                kReadFailure);
        QStringList present;
        for (int i = 0; i < PQntuples(tables.get()); ++i) {
            const QString name = QString::fromUtf8(PQgetvalue(tables.get(), i, 0));
            if (Schema::find(name)) present << name;
        }
        return present;
    }

    static constexpr const char* kReadFailure =
        "Não foi possível ler as tabelas do banco de mensagens: %1";

private:
    PGconn* conn_;
};

// What the search needs (ServerSchema::searchDdl) that is not there, each with the command that
// makes it. Read from the catalogue, which every role reads.
QStringList missingSearch(Store& s) {
    const auto has = [&](const QString& sql, const QVector<QVariant>& values) {
        return s.scalar(sql, values).toInt() == 1;
    };
    const QString msg = Schema::tbMsg().name;
    const QString upgrade = QStringLiteral(": atualize o banco com korvana-store upgrade");
    QStringList missing;
    if (!has("SELECT count(*) FROM pg_extension WHERE extname = ?",
             {ServerSchema::kUnaccentExtension}))
        missing << QString("Falta a extensão %1, com que a busca das mensagens ignora os acentos")
                           .arg(ServerSchema::kUnaccentExtension) +
                       upgrade;
    if (!has("SELECT count(*) FROM pg_attribute WHERE attrelid = ?::regclass AND attname = ? AND "
             "NOT attisdropped AND atttypid = 'tsvector'::regtype",
             {Schema::quoteIdentifier(msg), ServerSchema::kSearchColumn})) {
        missing << QString("Falta a coluna %1 da tabela %2, com as palavras de cada mensagem")
                           .arg(ServerSchema::kSearchColumn, msg) +
                       upgrade;
    } else if (s.scalar("SELECT has_table_privilege(?::text, 'SELECT')",
                        {Schema::quoteIdentifier(msg)})
                   .toBool()) {
        // Written while the trigger was away (the owner reads them all).
        const qint64 wordless =
            s.scalar(QString("SELECT count(*) FROM %1 WHERE %2 IS NULL")
                         .arg(Schema::quoteIdentifier(msg),
                              Schema::quoteIdentifier(ServerSchema::kSearchColumn)))
                .toLongLong();
        if (wordless > 0)
            missing << QString("%1 mensagem(ns) sem as palavras da busca").arg(wordless) + upgrade;
    }
    if (!has("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND indexname "
             "= ? AND tablename = ?",
             {ServerSchema::kSearchIndex, msg}))
        missing << QString("Falta o índice de busca %1, com que se procuram as mensagens")
                           .arg(ServerSchema::kSearchIndex) +
                       upgrade;
    if (!has("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND indexname "
             "= ? AND tablename = ?",
             {ServerSchema::kOwnersIndex, msg}))
        missing << QString(
                       "Falta o índice de busca %1, com que cada um procura as suas "
                       "mensagens")
                           .arg(ServerSchema::kOwnersIndex) +
                       upgrade;
    if (!has("SELECT count(*) FROM pg_trigger WHERE tgrelid = ?::regclass AND tgname = ? AND "
             "tgenabled <> 'D'",
             {Schema::quoteIdentifier(msg), ServerSchema::kSearchTrigger}))
        missing << QString("Falta o gatilho %1 da tabela %2, que mantém o índice de busca")
                           .arg(ServerSchema::kSearchTrigger, msg) +
                       upgrade;
    // The words and the query functions run inside the other two, with the owner's rights.
    const struct {
        QString function;
        bool definer;
    } functions[] = {
        {QString("%1(text)").arg(ServerSchema::kWordsFunction), false},
        {QString("%1(text)").arg(ServerSchema::kQueryFunction), false},
        {QString("%1(text, text, tsvector)").arg(ServerSchema::kOwnersWordsFunction), false},
        {QString("%1(text, text)").arg(ServerSchema::kOwnQueryFunction), false},
        {QString("%1(text)").arg(ServerSchema::kSearchFunction), true},
        {QString("%1()").arg(Schema::quoteIdentifier(ServerSchema::kSearchTrigger)), true},
    };
    for (const auto& f : functions) {
        if (!has("SELECT count(*) FROM pg_proc WHERE oid = to_regprocedure(?) AND pronamespace = "
                 "current_schema()::regnamespace AND (prosecdef OR NOT ?)",
                 {f.function, f.definer}))
            missing << QString("Falta a função %1 da busca das mensagens%2")
                               .arg(f.function.section('(', 0, 0).remove('"'),
                                    f.definer ? ", que roda com os direitos do dono" : "") +
                           upgrade;
    }
    return missing;
}

// The rules of the rows (ServerSchema::rules) that are not on their tables, and, where this
// session reads every row (the owner), the rows there that break one not checked yet.
QStringList missingRules(Store& s) {
    QStringList missing;
    const QVector<ServerSchema::Rule> rules = ServerSchema::rules(
        ruleSetting([&](const QString& sql) { return s.scalar(sql).toString(); }));
    for (const ServerSchema::Rule& rule : rules) {
        const QString table = Schema::quoteIdentifier(rule.table);
        const StoreRow present = s.query(kRuleSql, {rule.name, table}).value(0);
        const bool made = present.value(0).toLongLong() > 0;
        if (made && present.value(1).toBool()) continue;
        missing << (made
                        ? QString("A regra %1 da tabela %2 não foi verificada nas linhas que já "
                                  "estavam lá: o dono do banco a verifica com ALTER TABLE %3 "
                                  "VALIDATE CONSTRAINT %4")
                              .arg(rule.name, rule.table, table, Schema::quoteIdentifier(rule.name))
                        : QString("Falta a regra %1 da tabela %2 (%3): atualize o banco com "
                                  "korvana-store upgrade")
                              .arg(rule.name, rule.table, rule.what));
        if (!s.scalar("SELECT has_table_privilege(?::text, 'SELECT')", {table}).toBool()) continue;
        QVector<QStringList> rows;
        for (const StoreRow& row : s.query(breakingSql(rule))) {
            rows << QStringList{row.value(0).toString(),
                                row.value(1).isNull() ? QString() : row.value(1).toString()};
        }
        if (!rows.isEmpty())
            missing << breakingText(rule, rows) + "; o dono do banco as corrige (UPDATE ou DELETE)";
    }
    return missing;
}

void checkRoles(const ServerRoles& roles) {
    // Role names are made from the prefix; it stays a plain lower-case name, short enough for
    // the longest key (role names are at most 63 bytes).
    static const QRegularExpression plain("^[a-z_][a-z0-9_]{0,39}$");
    if (!plain.match(roles.prefix).hasMatch()) {
        throw StoreError(QString("O prefixo dos papéis das contas (%1) deve ter até 40 letras "
                                 "minúsculas sem acento, algarismos ou _, começando por letra")
                             .arg(roles.prefix),
                         StoreError::Kind::Invalid);
    }
    if (roles.shared.isEmpty())
        throw StoreError("Falta o nome do papel compartilhado", StoreError::Kind::Invalid);
}

// The extension that folds accents, made by the owner where the server has it (trusted: the
// database's owner, or a role with CREATE on it, may make it).
void makeUnaccent(const Administration& admin, const QString& owner, const char* failure) {
    QString state, message;
    if (admin.attempt(
            QString("CREATE EXTENSION IF NOT EXISTS %1").arg(ServerSchema::kUnaccentExtension),
            state, message))
        return;
    QString why;
    if (state == "58P01" || state == "0A000") {
        why =
            "o servidor não tem a extensão unaccent, com que a busca das mensagens ignora os "
            "acentos: instale nele o pacote postgresql-contrib e execute o comando de novo";
    } else if (state == "42501") {
        why = QString(
                  "o usuário %1 não pode criar a extensão unaccent, com que a busca das mensagens "
                  "ignora os acentos: ela é criada por quem tem o direito CREATE no banco de "
                  "dados, ou antes pelo superusuário do servidor, com CREATE "
                  "EXTENSION unaccent")
                  .arg(owner);
    } else {
        throw StoreError(QString::fromUtf8(failure).arg(message), ServerStore::kindOf(state));
    }
    throw StoreError(QString::fromUtf8(failure).arg(why) + technical(message, state),
                     state == "42501" ? StoreError::Kind::Refused : StoreError::Kind::Failed);
}

// The search made, or brought up to date, by the owner inside the transaction of init or
// upgrade. The messages already there get their words where they have none, and all of them
// when what gives them changed.
void putSearchInPlace(const Administration& admin, const ServerRoles& roles, const QString& schema,
                      const QString& owner, const char* failure) {
    const QString before = admin.text(ServerSchema::searchSourceSql());
    makeUnaccent(admin, owner, failure);
    ServerSchema::SearchSetting setting;
    setting.unaccentSchema = admin.text(
        QString("SELECT quote_ident(n.nspname) FROM pg_extension e JOIN pg_namespace n ON n.oid "
                "= e.extnamespace WHERE e.extname = '%1'")
            .arg(ServerSchema::kUnaccentExtension));
    // Unicode's own lower case and letters (ICU), whatever the database's locale; a server built
    // without ICU has the database's.
    if (admin.text("SELECT count(*) FROM pg_collation WHERE collname = 'und-x-icu' AND "
                   "collprovider = 'i'") != "0")
        setting.collation = "\"und-x-icu\"";
    for (const QString& sql : ServerSchema::searchDdl(roles, schema, setting))
        admin.run(sql, failure);
    const bool every = admin.text(ServerSchema::searchSourceSql()) != before;
    for (const QString& sql : ServerSchema::searchFillSql(every)) admin.run(sql, failure);
}

// The database's defaults the store relies on, set by init and upgrade where the owner may (the
// database's owner, or the superuser): check tells them otherwise.
void setDatabaseDefaults(const Administration& admin, const char* failure) {
    if (admin.text("SELECT pg_has_role(datdba, 'USAGE') FROM pg_database WHERE datname = "
                   "current_database()") != "t")
        return;
    admin.run(
        QString("ALTER DATABASE %1 SET %2 = '%3'")
            .arg(admin.text("SELECT quote_ident(current_database())"),
                 ServerSchema::kIdleInTransactionSetting, ServerSchema::kIdleInTransactionTimeout),
        failure);
}

// The owner's CREATEROLE (or superuser), with which init and upgrade make the accounts' group
// and roles, with the command that gives it, when it lacks.
QStringList missingCreateRole(const Administration& admin, const QString& owner) {
    if (admin.text("SELECT rolcreaterole OR rolsuper FROM pg_roles WHERE rolname = current_user") ==
        "t")
        return {};
    return {
        QString("o usuário %1 não tem o direito CREATEROLE, com que cria o grupo das contas e o "
                "papel de cada conta: o superusuário do servidor o dá com ALTER ROLE %2 "
                "CREATEROLE")
            .arg(owner, nameInCommand(owner))};
}

// Names every right missing, before anything changes.
void refuseWithout(const QStringList& missing, const char* failure) {
    if (missing.isEmpty()) return;
    throw StoreError(
        QString::fromUtf8(failure).arg(
            missing.join("; ") + ". Dê cada direito e execute o comando de novo; nada foi mudado"),
        StoreError::Kind::Refused);
}

// The rights an upgrade relies on that are not there, each with the command that gives it: the
// owner's CREATEROLE, with which it makes the accounts' group and roles, and the group's CONNECT
// on the database, without which no account signs in (an office set up before the accounts had
// roles let only the copies' role connect). Asked before anything changes.
QStringList missingRights(const Administration& admin, const ServerRoles& roles,
                          const QString& owner) {
    QStringList missing = missingCreateRole(admin, owner);
    const QString database = admin.text("SELECT current_database()");
    const QString group = roles.group();
    const bool made =
        admin.rows("SELECT count(*) FROM pg_roles WHERE rolname = $1", {group.toUtf8()})
            .value(0)
            .value(0) != "0";
    // A group not made yet has what every role has.
    const QString connects =
        admin
            .rows("SELECT has_database_privilege($1, current_database(), 'CONNECT')",
                  {made ? group.toUtf8() : QByteArray("public")})
            .value(0)
            .value(0);
    if (connects != "t") {
        const QString grant = QString("GRANT CONNECT ON DATABASE %1 TO %2")
                                  .arg(nameInCommand(database), nameInCommand(group));
        missing << (made ? QString("o grupo das contas %1 não tem o direito CONNECT no banco de "
                                   "dados %2, e nenhuma conta entraria: o dono do banco de dados "
                                   "o dá com %3")
                               .arg(group, database, grant)
                         : QString("o grupo das contas %1 não teria o direito CONNECT no banco de "
                                   "dados %2, e nenhuma conta entraria: o superusuário do "
                                   "servidor cria o grupo e o dá com CREATE ROLE %3 NOLOGIN e %4")
                               .arg(group, database, nameInCommand(group), grant));
    }
    return missing;
}

// The rules of the rows made, inside the transaction of init or upgrade. Rows already there that
// break a rule are the owner's to put right (which account is the real one, of two that look
// alike, only the owner can tell): the upgrade is refused, naming them, and nothing changes.
void putRulesInPlace(const Administration& admin, const char* failure) {
    const QVector<ServerSchema::Rule> rules =
        ServerSchema::rules(ruleSetting([&](const QString& sql) { return admin.text(sql); }));
    QVector<const ServerSchema::Rule*> missing;
    QStringList breaking;
    for (const ServerSchema::Rule& rule : rules) {
        const QVector<QStringList> present = admin.rows(
            kRuleSql, {rule.name.toUtf8(), Schema::quoteIdentifier(rule.table).toUtf8()});
        if (present.value(0).value(0) != "0") continue;
        missing << &rule;
        if (const QVector<QStringList> rows = admin.rows(breakingSql(rule)); !rows.isEmpty())
            breaking << breakingText(rule, rows);
    }
    if (!breaking.isEmpty()) {
        throw StoreError(
            QString::fromUtf8(failure).arg(
                breaking.join("; ") +
                ". Corrija cada uma (UPDATE ou DELETE como dono do banco) e execute o comando "
                "de novo; nada foi mudado"),
            StoreError::Kind::Invalid);
    }
    for (const ServerSchema::Rule* rule : missing)
        admin.run(ServerSchema::addRuleSql(*rule), failure);
}

}  // namespace

void ServerAdministration::create(const ServerRoles& roles) {
    const QString& uri = setting_;
    checkRoles(roles);
    const Administration admin(uri);
    const QStringList present = admin.tablesPresent();
    if (!present.isEmpty()) {
        throw StoreError(QString("O banco de dados %1 já tem as tabelas %2; o banco de "
                                 "mensagens não foi criado")
                             .arg(StoreSetting::shown(uri), present.join(", ")),
                         StoreError::Kind::Exists);
    }
    const char* failure = "Não foi possível criar o banco de mensagens: %1";
    const QString schema = admin.schema(), owner = admin.owner();
    refuseWithout(missingCreateRole(admin, owner), failure);
    admin.transaction(
        [&] {
            for (const QString& script : ServerSchema::migrations(0)) admin.run(script, failure);
            for (const QString& sql : ServerSchema::accessDdl(roles, schema, owner))
                admin.run(sql, failure);
            putSearchInPlace(admin, roles, schema, owner, failure);
            setDatabaseDefaults(admin, failure);
            putRulesInPlace(admin, failure);
            for (const QString& sql : ServerSchema::versionDdl(roles, ServerSchema::knownVersion()))
                admin.run(sql, failure);
        },
        failure);
}

void ServerAdministration::upgrade(const ServerRoles& roles) {
    const QString& uri = setting_;
    checkRoles(roles);
    const Administration admin(uri);
    if (admin.tablesPresent().size() != Schema::tables().size()) {
        throw StoreError(QString("O banco de dados %1 não tem as tabelas de um banco de "
                                 "mensagens do Korvana")
                             .arg(StoreSetting::shown(uri)),
                         StoreError::Kind::Missing);
    }
    const char* failure = "Não foi possível atualizar o banco de mensagens: %1";
    const QString schema = admin.schema(), owner = admin.owner();
    refuseWithout(missingRights(admin, roles, owner), failure);
    admin.transaction(
        [&] {
            // A store of before the version has the first one's tables: the rest is made below
            // as for any store.
            const int known = ServerSchema::knownVersion();
            const int version =
                admin.text(QString("SELECT to_regclass('%1') IS NOT NULL")
                               .arg(Schema::quoteIdentifier(ServerSchema::kVersionTable))) == "t"
                    ? admin
                          .text(QString("SELECT coalesce(max(\"Versao\"), 0) FROM %1")
                                    .arg(Schema::quoteIdentifier(ServerSchema::kVersionTable)))
                          .toInt()
                    : 0;
            if (version > known) {
                throw StoreError(
                    QString::fromUtf8(failure).arg(
                        QString("ele é da versão %1, mais nova que a versão %2 que este programa "
                                "conhece: atualize o Korvana")
                            .arg(version)
                            .arg(known)),
                    StoreError::Kind::TooNew);
            }
            if (version == 0) {
                for (const QString& sql : ServerSchema::formerShapeDdl()) admin.run(sql, failure);
            }
            for (const QString& script : ServerSchema::migrations(std::max(version, 1)))
                admin.run(script, failure);
            for (const QString& sql : ServerSchema::accessDdl(roles, schema, owner))
                admin.run(sql, failure);
            // Plain passwords become hashes (the trigger just made gives them their roles);
            // an empty one signs nobody in and gets no role.
            const Result accounts =
                admin.run("SELECT \"Cod\", \"senha\" FROM \"TbCad\" ORDER BY \"Cod\"", failure);
            for (int i = 0; i < PQntuples(accounts.get()); ++i) {
                const QString senha = QString::fromUtf8(PQgetvalue(accounts.get(), i, 1));
                if (senha.isEmpty() || PasswordHash::isHash(senha)) continue;
                admin.run("UPDATE \"TbCad\" SET \"senha\" = $1 WHERE \"Cod\" = $2", failure,
                          {PasswordHash::hash(senha).toUtf8(), PQgetvalue(accounts.get(), i, 0)});
            }
            admin.run(QString("SELECT %1(c.\"Cod\", c.\"senha\") FROM \"TbCad\" c WHERE "
                              "c.\"senha\" <> '' AND NOT EXISTS (SELECT FROM %2 k WHERE "
                              "k.\"Cod\" = c.\"Cod\") ORDER BY c.\"Cod\"")
                          .arg(ServerSchema::kAccountFunction,
                               Schema::quoteIdentifier(ServerSchema::kAccountsTable)),
                      failure);
            putSearchInPlace(admin, roles, schema, owner, failure);
            putRulesInPlace(admin, failure);
            setDatabaseDefaults(admin, failure);
            for (const QString& sql : ServerSchema::versionDdl(roles, known))
                admin.run(sql, failure);
            // The words were given without notices, and the rules changed: told at COMMIT.
            admin.run(ServerSchema::everyCopyReadsAgainSql(), failure);
        },
        failure);
}

QStringList ServerAdministration::check() {
    const QString& uri = setting_;
    ServerStore s(uri);
    s.setInspectOnly(true);
    s.open();  // version, tables and columns
    QStringList problems;
    if (const int known = ServerSchema::knownVersion(); s.version_ < known) {
        problems << (s.version_ < 0
                         ? QString("Esta sessão não pode ler a versão do banco (tabela %1)")
                               .arg(ServerSchema::kVersionTable)
                         : QString("O banco de mensagens é da versão %1%2 e este programa usa a "
                                   "versão %3: o dono do banco executa korvana-store upgrade")
                               .arg(s.version_)
                               .arg(s.version_ == 0 ? QString(" (anterior à numeração)")
                                                    : QString())
                               .arg(known));
    }
    const auto count = [&](const QString& sql, const QVector<QVariant>& values) {
        return s.scalar(sql, values).toInt();
    };
    for (const Schema::IndexDef& def : Schema::indexes()) {
        const QString& index = def.name;
        if (count("SELECT count(*) FROM pg_indexes WHERE schemaname = current_schema() AND "
                  "indexname = ?",
                  {index}) != 1) {
            problems << QString("Falta o índice %1").arg(index);
        }
    }
    if (count("SELECT count(*) FROM pg_index i JOIN pg_class t ON t.oid = i.indrelid "
              "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = i.indkey[0] "
              "WHERE t.relname = 'TbCad' AND t.relnamespace = current_schema()::regnamespace "
              "AND i.indisunique AND i.indnatts = 1 AND a.attname = 'login'",
              {}) < 1) {
        problems << "A coluna login da tabela TbCad não é única";
    }
    for (const TableDef* t : Schema::tables()) {
        if (count("SELECT count(*) FROM pg_trigger g JOIN pg_class t ON t.oid = g.tgrelid "
                  "WHERE g.tgname = ? AND t.relname = ? AND NOT g.tgisinternal "
                  "AND g.tgenabled <> 'D'",
                  {Schema::triggerName(*t), t->name}) != 1) {
            problems << QString("Falta o gatilho %1 da tabela %2, que avisa as outras cópias")
                            .arg(Schema::triggerName(*t), t->name);
        }
        for (const ColumnDef& col : t->columns) {
            if (col.type != ColumnType::DateTime || !col.utc) continue;
            // From the catalogue, which every role reads (information_schema shows a role only
            // the columns it has a right on: none of TBMsg's for the copies' shared role).
            if (count("SELECT count(*) FROM pg_attribute WHERE attrelid = ?::regclass AND "
                      "attname = ? AND NOT attisdropped AND atttypid = 'timestamptz'::regtype",
                      {Schema::quoteIdentifier(t->name), col.name}) != 1) {
                problems << QString("A coluna %1 da tabela %2 não é do tipo timestamptz")
                                .arg(col.name, t->name);
            }
        }
    }
    const QString idle = QString("%1=%2").arg(ServerSchema::kIdleInTransactionSetting,
                                              ServerSchema::kIdleInTransactionTimeout);
    if (count("SELECT count(*) FROM pg_db_role_setting WHERE setrole = 0 AND setdatabase = "
              "(SELECT oid FROM pg_database WHERE datname = current_database()) AND ? = ANY "
              "(setconfig)",
              {idle}) != 1) {
        problems << QString(
                        "O banco de dados não encerra as sessões esquecidas no meio de uma "
                        "transação, que seguram os avisos de todas as cópias: o dono do banco "
                        "de dados executa korvana-store upgrade (ou ALTER DATABASE ... SET "
                        "%1 = '%2')")
                        .arg(ServerSchema::kIdleInTransactionSetting,
                             ServerSchema::kIdleInTransactionTimeout);
    }
    problems << missingRules(s) << missingSearch(s) << checkAccess(s);
    return problems;
}

QStringList ServerAdministration::checkAccess(ServerStore& s) {
    QStringList problems;
    const auto count = [&](const QString& sql, const QVector<QVariant>& values = {}) {
        return s.scalar(sql, values).toInt();
    };
    const QString conf = Schema::quoteIdentifier(ServerSchema::kConfTable);
    const QString accounts = Schema::quoteIdentifier(ServerSchema::kAccountsTable);
    if (count("SELECT count(*) FROM pg_class WHERE relnamespace = current_schema()::regnamespace "
              "AND relname IN (?, ?)",
              {ServerSchema::kConfTable, ServerSchema::kAccountsTable}) != 2) {
        problems << "As contas não têm papéis próprios no servidor: qualquer cópia lê e muda "
                    "todas as mensagens. Atualize o banco com korvana-store upgrade, como dono "
                    "do banco";
        return problems;
    }
    // Only the owner reads the roles' tables: a staff member's check (the copies' role) has
    // verified that the store opens for them, which is what it is for; the rights are the owner's
    // to check.
    if (!s.scalar("SELECT has_table_privilege(?::text, 'SELECT')", {conf}).toBool())
        return problems;
    const QVector<StoreRow> made =
        s.query(QString("SELECT grupo, compartilhado, prefixo FROM %1").arg(conf));
    if (made.size() != 1) {
        problems << QString("A tabela %1 deve ter uma linha, com os papéis do banco")
                        .arg(ServerSchema::kConfTable);
        return problems;
    }
    const QString group = made[0].value(0).toString(), shared = made[0].value(1).toString();
    const QString accountRoles = '^' + made[0].value(2).toString() + "_u[0-9]+$";
    for (const QString& role : {group, shared}) {
        if (count("SELECT count(*) FROM pg_roles WHERE rolname = ?", {role}) != 1)
            problems << QString("Falta no servidor o papel %1").arg(role);
    }
    if (!problems.isEmpty()) return problems;

    const QString msg = Schema::tbMsg().name, cad = Schema::tbCad().name;
    if (count("SELECT count(*) FROM pg_class WHERE oid = ?::regclass AND relrowsecurity AND "
              "relforcerowsecurity",
              {Schema::quoteIdentifier(msg)}) != 1) {
        problems << QString("A tabela %1 não tem a segurança por linha ligada e imposta").arg(msg);
    }
    for (const QString& policy : ServerSchema::policyNames()) {
        if (count("SELECT count(*) FROM pg_policy WHERE polname = ? AND polrelid = ?::regclass",
                  {policy, Schema::quoteIdentifier(msg)}) != 1)
            problems << QString("Falta a regra %1 da tabela %2").arg(policy, msg);
    }
    const QStringList definers{
        ServerSchema::kLoginFunction,         ServerSchema::kChannelFunction,
        ServerSchema::kSignInFunction,        ServerSchema::kAccountFunction,
        ServerSchema::kDeleteFunction,        ServerSchema::kAccountTrigger,
        Schema::triggerName(Schema::tbCad()), Schema::triggerName(Schema::tbMsg())};
    for (const QString& function : definers) {
        if (count("SELECT count(*) FROM pg_proc WHERE proname = ? AND pronamespace = "
                  "current_schema()::regnamespace AND prosecdef",
                  {function}) != 1)
            problems
                << QString("Falta a função %1, que roda com os direitos do dono").arg(function);
    }
    if (s.scalar("SELECT pg_get_expr(adbin, adrelid) FROM pg_attrdef d JOIN pg_attribute a ON "
                 "a.attrelid = d.adrelid AND a.attnum = d.adnum WHERE d.adrelid = ?::regclass AND "
                 "a.attname = 'LIDA'",
                 {Schema::quoteIdentifier(msg)})
            .toString()
            .section("::", 0, 0) != "'N'")
        problems << QString(
                        "A coluna LIDA da tabela %1 não tem N por padrão: atualize o banco com "
                        "korvana-store upgrade")
                        .arg(msg);
    if (count("SELECT count(*) FROM pg_trigger g WHERE g.tgname = ? AND g.tgrelid = "
              "?::regclass AND g.tgenabled <> 'D'",
              {QString(ServerSchema::kAccountTrigger), Schema::quoteIdentifier(cad)}) != 1) {
        problems << QString("Falta o gatilho %1 da tabela %2, que cria o papel de cada conta")
                        .arg(ServerSchema::kAccountTrigger, cad);
    }

    // Rights: what each may, and what neither may.
    struct Right {
        QString role, table, column, privilege;  // column empty: the table's
        bool allowed;
    };
    QVector<Right> rights;
    for (const ColumnDef& c : Schema::tbCad().columns) {
        const bool listed = c.name == "Cod" || c.name == "login";
        rights << Right{shared, cad, c.name, "SELECT", listed}
               << Right{group, cad, c.name, "SELECT", listed}
               << Right{shared, cad, c.name, "UPDATE", false}
               << Right{group, cad, c.name, "UPDATE", false}
               << Right{group, cad, c.name, "INSERT", false};
    }
    for (const char* privilege : {"DELETE", "TRUNCATE"}) {
        rights << Right{shared, cad, {}, privilege, false}
               << Right{group, cad, {}, privilege, false}
               << Right{shared, msg, {}, privilege, false};
    }
    // No right on the whole table but reading it: DELETE, UPDATE or TRUNCATE would let an account
    // LOCK it for everyone (deleting goes through a function).
    rights << Right{group, msg, {}, "TRUNCATE", false} << Right{group, msg, {}, "DELETE", false}
           << Right{group, msg, {}, "UPDATE", false} << Right{group, msg, {}, "SELECT", true};
    for (const ColumnDef& c : Schema::tbMsg().columns) {
        for (const char* privilege : {"SELECT", "INSERT", "UPDATE"})
            rights << Right{shared, msg, c.name, privilege, false};
        rights << Right{group, msg, c.name, "UPDATE", c.name == "LIDA"};
    }
    // The words of the search are the server's to write (missingSearch tells a missing column).
    if (count("SELECT count(*) FROM pg_attribute WHERE attrelid = ?::regclass AND attname = ? "
              "AND NOT attisdropped",
              {Schema::quoteIdentifier(msg), ServerSchema::kSearchColumn}) == 1) {
        for (const char* privilege : {"SELECT", "INSERT", "UPDATE"})
            rights << Right{shared, msg, ServerSchema::kSearchColumn, privilege, false};
        for (const char* privilege : {"INSERT", "UPDATE"})
            rights << Right{group, msg, ServerSchema::kSearchColumn, privilege, false};
    }
    for (const Right& r : rights) {
        const bool has =
            r.column.isEmpty()
                ? s.scalar("SELECT has_table_privilege(?::name, ?::text, ?::text)",
                           {r.role, Schema::quoteIdentifier(r.table), r.privilege})
                      .toBool()
                : s.scalar("SELECT has_column_privilege(?::name, ?::text, ?::text, ?::text)",
                           {r.role, Schema::quoteIdentifier(r.table), r.column, r.privilege})
                      .toBool();
        if (has == r.allowed) continue;
        const QString what =
            r.column.isEmpty()
                ? QString("%1 na tabela %2").arg(r.privilege, r.table)
                : QString("%1 na coluna %2 da tabela %3").arg(r.privilege, r.column, r.table);
        problems << (has ? QString("O papel %1 tem o direito %2, que não deveria ter")
                         : QString("Falta ao papel %1 o direito %2"))
                        .arg(r.role, what);
    }

    {
        const QString function = QString("%1(bigint)").arg(ServerSchema::kDeleteFunction);
        if (s.scalar("SELECT to_regprocedure(?) IS NOT NULL", {function}).toBool()) {
            for (const QString& role : {shared, group}) {
                const bool has =
                    s.scalar("SELECT has_function_privilege(?::name, ?::text, 'EXECUTE')",
                             {role, function})
                        .toBool();
                if (has == (role == group)) continue;
                problems << (has ? QString("O papel %1 pode executar a função %2, o que não "
                                           "deveria")
                                 : QString("Falta ao papel %1 o direito de executar a função %2"))
                                .arg(role, QString::fromLatin1(ServerSchema::kDeleteFunction));
            }
        }
    }
    // Only the accounts search, and only through the function that keeps to their messages.
    for (const char* name : {ServerSchema::kWordsFunction, ServerSchema::kQueryFunction,
                             ServerSchema::kSearchFunction}) {
        const QString function = QString("%1(text)").arg(name);
        if (!s.scalar("SELECT to_regprocedure(?) IS NOT NULL", {function}).toBool()) continue;
        for (const QString& role : {shared, group}) {
            const bool allowed = role == group && qstrcmp(name, ServerSchema::kSearchFunction) == 0;
            const bool has = s.scalar("SELECT has_function_privilege(?::name, ?::text, 'EXECUTE')",
                                      {role, function})
                                 .toBool();
            if (has == allowed) continue;
            problems << (has ? QString("O papel %1 pode executar a função %2, o que não deveria")
                             : QString("Falta ao papel %1 o direito de executar a função %2"))
                            .arg(role, QString::fromLatin1(name));
        }
    }

    for (const QString& role : {shared, group}) {
        if (s.scalar("SELECT has_schema_privilege(?::name, current_schema(), 'CREATE')", {role})
                .toBool())
            problems << QString("O papel %1 pode criar objetos no esquema do banco").arg(role);
    }

    // Defaults set on the program's roles, or on the database for what the copies rely on: the
    // copies set their own when they connect, but any other session (korvana-store's, a tool's)
    // would take them. The database may end sessions left idle in a transaction (a defence).
    QStringList relied;
    for (const SessionSetting& setting : sessionSettings())
        relied << QString::fromLatin1(setting.name).toLower();
    relied << "search_path"
           << "role";
    relied.removeAll("idle_in_transaction_session_timeout");
    const QVector<StoreRow> defaults = s.query(
        QString("SELECT r.rolname, d.datname, c FROM pg_db_role_setting g LEFT JOIN pg_roles r ON "
                "r.oid = g.setrole LEFT JOIN pg_database d ON d.oid = g.setdatabase CROSS JOIN "
                "unnest(g.setconfig) c WHERE (g.setdatabase = 0 OR d.datname = "
                "current_database()) AND (r.rolname IN (?, ?) OR r.rolname ~ ? OR r.rolname IN "
                "(SELECT papel FROM %1) OR (g.setrole = 0 AND g.setdatabase <> 0)) ORDER BY 1, 2, "
                "3")
            .arg(accounts),
        {shared, group, accountRoles});
    for (const StoreRow& row : defaults) {
        const QString role = row.value(0).toString(), database = row.value(1).toString();
        const QString setting = row.value(2).toString(), name = setting.section('=', 0, 0);
        if (role.isEmpty()) {
            if (!relied.contains(name.toLower())) continue;
            problems << QString(
                            "O banco de dados %1 tem a configuração %2 (ALTER DATABASE ... "
                            "SET): as cópias a desfazem ao se conectar; o administrador a "
                            "remove com ALTER DATABASE %3 RESET %4")
                            .arg(database, setting, Schema::quoteIdentifier(database), name);
        } else {
            const QString in = database.isEmpty()
                                   ? QString()
                                   : " IN DATABASE " + Schema::quoteIdentifier(database);
            problems << QString(
                            "O papel %1 tem a configuração %2 (ALTER ROLE ... SET): as cópias a "
                            "desfazem ao se conectar; o administrador a remove com ALTER ROLE "
                            "%3%4 RESET %5")
                            .arg(role, setting, Schema::quoteIdentifier(role), in, name);
        }
    }

    const QVector<StoreRow> roleless = s.query(
        QString("SELECT c.\"login\" FROM \"TbCad\" c LEFT JOIN %1 k ON k.\"Cod\" = c.\"Cod\" "
                "LEFT JOIN pg_roles r ON r.rolname = k.papel WHERE r.oid IS NULL OR NOT "
                "pg_has_role(r.oid, ?::name, 'MEMBER') ORDER BY c.\"Cod\"")
            .arg(accounts),
        {group});
    for (const StoreRow& row : roleless) {
        problems << QString("A conta %1 não tem um papel do grupo %2 no servidor")
                        .arg(row.value(0).toString(), group);
    }
    // A role left behind by an account removed by hand still signs in, as a member of the group.
    const QVector<StoreRow> accountless = s.query(
        QString("SELECT r.rolname FROM pg_roles r WHERE r.rolname ~ ? AND NOT EXISTS (SELECT FROM "
                "%1 k JOIN \"TbCad\" c ON c.\"Cod\" = k.\"Cod\" WHERE k.papel = r.rolname) "
                "ORDER BY length(r.rolname), r.rolname")
            .arg(accounts),
        {accountRoles});
    for (const StoreRow& row : accountless) {
        const QString role = row.value(0).toString();
        problems << QString(
                        "O papel %1 do servidor não é de nenhuma conta do banco, e ainda entra "
                        "no servidor: o administrador o remove com DROP ROLE %2")
                        .arg(role, Schema::quoteIdentifier(role));
    }
    return problems;
}

StoreAdministration::Version ServerAdministration::version() {
    ServerStore s(setting_);
    s.setInspectOnly(true);
    s.open();
    return {s.version_, ServerSchema::knownVersion()};
}

// ---- the accounts

std::unique_ptr<Store> ServerAdministration::openForAccounts() {
    using Schema::quoteIdentifier;
    std::unique_ptr<Store> store = StoreAdministration::openForAccounts();
    if (!store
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

QString ServerAdministration::roleOf(Store& store, qint64 key) {
    return store
        .scalar(QString("SELECT papel FROM %1 WHERE \"Cod\" = ?")
                    .arg(Schema::quoteIdentifier(ServerSchema::kAccountsTable)),
                {key})
        .toString();
}

bool ServerAdministration::dropRole(Store& store, const QString& role) {
    if (store.scalar("SELECT count(*) FROM pg_roles WHERE rolname = ?", {role}).toInt() == 0)
        return false;
    // Its membership of the group goes with it; it owns nothing and holds no right of its own,
    // so nothing stands in the way.
    store.execute("DROP ROLE " + Schema::quoteIdentifier(role));
    return true;
}

void ServerAdministration::countSessions(Store& store, Accounts& out) {
    using Schema::quoteIdentifier;
    out.sessionsKnown = true;
    QHash<QString, int> sessions;
    // Every role's name is there for anyone to read, whatever else is hidden.
    for (const StoreRow& row :
         store.query(QString("SELECT c.\"login\", count(*) FROM pg_stat_activity a JOIN %1 k ON "
                             "k.papel = a.usename JOIN \"TbCad\" c ON c.\"Cod\" = k.\"Cod\" WHERE "
                             "a.datname = current_database() GROUP BY c.\"login\"")
                         .arg(quoteIdentifier(ServerSchema::kAccountsTable))))
        sessions.insert(row.value(0).toString(), row.value(1).toInt());
    out.unsignedSessions =
        store
            .scalar(QString("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                            "current_database() AND usename = (SELECT compartilhado FROM "
                            "%1)")
                        .arg(quoteIdentifier(ServerSchema::kConfTable)))
            .toInt();
    for (Account& a : out.accounts) a.sessions = sessions.value(a.login);
}

}  // namespace korvana
