#include "store/server/ServerSchema.h"

#include "store/Migrations.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"

// The scripts are linked from a static library: their resource is registered by name, outside
// any namespace.
static void initServerMigrations() { Q_INIT_RESOURCE(server_migrations); }

namespace korvana::ServerSchema {

namespace {

using Schema::quoteIdentifier;

QString literal(const QString& text) {
    QString inner = text;
    inner.replace('\'', "''");
    return '\'' + inner + '\'';
}

// The Argon2id encoding libsodium writes; the setting part is all of it but the hash.
const char* kEncodingPattern =
    "'^\\$argon2id\\$v=19\\$m=[0-9]+,t=[0-9]+,p=[0-9]+\\$[A-Za-z0-9+/]+\\$[A-Za-z0-9+/]+$'";
const char* kSettingPattern =
    "'^(\\$argon2id\\$v=19\\$m=[0-9]+,t=[0-9]+,p=[0-9]+\\$[A-Za-z0-9+/]+\\$)'";

// The messages login (an SQL expression) sees: those it sent or received. The row rules and the
// search keep to the same.
QString ownMessages(const QString& login) {
    return QString("\"Usuario\" = %1 OR \"PARA\" = %1").arg(login);
}

// What a message's words are taken from. Only the start of a very long text: a tsvector holds at
// most 1 MB of words, and a character lowered without its accent takes at most five bytes.
constexpr int kSearchedCharacters = 100000;

// A code point as a regular expression of the server writes it, whatever the session's quoting
// of backslashes (the text goes in an E'' literal).
QString codePoint(char32_t c) {
    return c > 0xFFFF ? QString("\\\\U%1").arg(uint(c), 8, 16, QChar('0'))
                      : QString("\\\\u%1").arg(uint(c), 4, 16, QChar('0'));
}

}  // namespace

QVector<Rule> rules(const RuleSetting& setting) {
    const QString cad = Schema::tbCad().name, msg = Schema::tbMsg().name;
    const QString collate =
        setting.collation.isEmpty() ? QString() : " COLLATE " + setting.collation;
    // U+0000 is in no text of a server.
    QString invisible = "[[:space:][:cntrl:]";
    for (const Schema::CodeRange& r : Schema::invisibleInLogins()) {
        const char32_t first = qMax<char32_t>(r.first, 1);
        invisible += codePoint(first);
        if (r.last != first) invisible += '-' + codePoint(r.last);
    }
    invisible += ']';
    QString login = QString(
                        "\"login\" IS NOT NULL AND \"login\" <> '' AND lower(\"login\"%1) = "
                        "\"login\" AND \"login\" !~ E'%2'")
                        .arg(collate, invisible);
    if (setting.unicode) login += " AND normalize(\"login\", NFC) = \"login\"";
    // The numbers are read only from an encoding of the right form, so that none is too long
    // for an integer.
    using namespace PasswordHash;
    const QString senha =
        QString(
            "CASE WHEN \"senha\" ~ '^\\$argon2id\\$v=19\\$m=[0-9]{1,7},t=[0-9]{1,2},p=1\\$"
            "[A-Za-z0-9+/]{%1}\\$[A-Za-z0-9+/]{%2}$' THEN substring(\"senha\" FROM "
            "'m=([0-9]+),')::int BETWEEN %3 AND %4 AND substring(\"senha\" FROM "
            "',t=([0-9]+),')::int BETWEEN %5 AND %6 ELSE FALSE END")
            .arg(kSaltCharacters)
            .arg(kHashCharacters)
            .arg(kMinMemoryKiB)
            .arg(kMaxMemoryKiB)
            .arg(kMinPasses)
            .arg(kMaxPasses);
    return {{cad, kLoginRule, login,
             "o login deve estar em minúsculas e na forma composta (NFC), sem espaços, "
             "caracteres de controle ou invisíveis, e não pode ser vazio"},
            {cad, kPasswordRule, senha,
             "a senha deve estar protegida por um hash Argon2id com os parâmetros do Korvana"},
            {msg, kReadMarkRule, "\"LIDA\" IS NOT NULL AND \"LIDA\" IN ('N', 'S')",
             "a marca de lida (LIDA) deve ser N ou S"},
            {msg, kBodySizeRule,
             QString("coalesce(octet_length(\"MSG\"), 0) <= %1").arg(kBodyLimitBytes),
             QString("o texto (MSG) pode ter até %1 bytes").arg(kBodyLimitBytes)}};
}

QString addRuleSql(const Rule& rule) {
    return QString("ALTER TABLE %1 ADD CONSTRAINT %2 CHECK (%3)")
        .arg(quoteIdentifier(rule.table), quoteIdentifier(rule.name), rule.condition);
}

static QStringList scripts() {
    initServerMigrations();
    return Migrations::scripts("server");
}

int knownVersion() { return int(scripts().size()); }

QStringList migrations(int from) { return scripts().mid(from); }

QStringList versionDdl(const ServerRoles& roles, int version) {
    const QString table = quoteIdentifier(kVersionTable);
    return {QString("CREATE TABLE IF NOT EXISTS %1 (\"Versao\" integer NOT NULL)").arg(table),
            QString("GRANT SELECT ON %1 TO %2, %3")
                .arg(table, quoteIdentifier(roles.shared), quoteIdentifier(roles.group())),
            QString("DELETE FROM %1").arg(table),
            QString("INSERT INTO %1 (\"Versao\") VALUES (%2)").arg(table).arg(version)};
}

QStringList formerShapeDdl() {
    QStringList out;
    for (const Schema::IndexDef& index : Schema::indexes())
        out << Schema::createIndexSql(index).replace("CREATE INDEX ",
                                                     "CREATE INDEX IF NOT EXISTS ");
    for (const QString& index : Schema::formerIndexes())
        out << "DROP INDEX IF EXISTS " + quoteIdentifier(index);
    return out;
}

const QStringList& policyNames() {
    static const QStringList names{"PlTBMsgVer", "PlTBMsgEnviar", "PlTBMsgLer", "PlTBMsgApagar",
                                   "PlTBMsgDono"};
    return names;
}

namespace {

// A change notice as both stores write it, from the one list of Schema::noticeColumns: the
// table and each column's value before and after (for a column of compared, whether it was
// and is the account k."login").
QString noticeSql(const TableDef& t, const QStringList& compared) {
    QStringList parts{QString("'t', '%1'").arg(t.name)};
    for (const QString& c : Schema::noticeColumns(t)) {
        const QString q = quoteIdentifier(c);
        const QString tail = compared.contains(c) ? " = k.\"login\"" : QString();
        parts << QString("'%1', json_build_array(OLD.%2%3, NEW.%2%3)").arg(c, q, tail);
    }
    return QString("json_build_object(%1)").arg(parts.join(", "));
}

}  // namespace

QStringList accessDdl(const ServerRoles& roles, const QString& schema, const QString& owner) {
    const QString shared = quoteIdentifier(roles.shared);
    const QString group = quoteIdentifier(roles.group());
    const QString conf = quoteIdentifier(kConfTable);
    const QString accounts = quoteIdentifier(kAccountsTable);
    const QString cad = quoteIdentifier(Schema::tbCad().name);
    const QString msg = quoteIdentifier(Schema::tbMsg().name);
    // Every function that runs with the owner's rights finds only the store's own objects.
    const QString definer = "SECURITY DEFINER SET search_path = " + schema + ", pg_temp";
    const QString me = QString("(SELECT %1())").arg(kLoginFunction);
    QStringList out;

    out << QString(
               "DO $$ BEGIN IF EXISTS (SELECT FROM pg_roles WHERE rolname = %1 AND rolcanlogin) "
               "THEN RAISE EXCEPTION 'o papel %2 existe e entra no servidor: o grupo das contas "
               "não pode ser um usuário'; END IF; IF NOT EXISTS (SELECT FROM pg_roles WHERE "
               "rolname = %1) THEN CREATE ROLE %3 NOLOGIN; END IF; END $$")
               .arg(literal(roles.group()), roles.group(), group);
    out << QString(
               "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = %1) THEN "
               "RAISE EXCEPTION 'o papel compartilhado %2 não existe no servidor: crie-o "
               "antes (CREATE ROLE %3 LOGIN PASSWORD ...)'; END IF; END $$")
               .arg(literal(roles.shared), roles.shared, shared);

    out << QString(
               "CREATE TABLE IF NOT EXISTS %1 (prefixo TEXT NOT NULL, grupo TEXT NOT NULL, "
               "compartilhado TEXT NOT NULL, canal TEXT NOT NULL, linha BOOLEAN PRIMARY KEY "
               "DEFAULT "
               "TRUE CHECK (linha))")
               .arg(conf);
    // The owner's channel stays what it was: copies running while an upgrade runs listen on it.
    out << QString(
               "INSERT INTO %1 (prefixo, grupo, compartilhado, canal) VALUES (%2, %3, %4, "
               "'korvana_' || replace(gen_random_uuid()::text, '-', '')) ON CONFLICT (linha) DO "
               "UPDATE SET prefixo = EXCLUDED.prefixo, grupo = EXCLUDED.grupo, compartilhado = "
               "EXCLUDED.compartilhado")
               .arg(conf, literal(roles.prefix), literal(roles.group()), literal(roles.shared));
    out << QString(
               "CREATE TABLE IF NOT EXISTS %1 (\"Cod\" BIGINT PRIMARY KEY REFERENCES %2 (\"Cod\") "
               "ON DELETE CASCADE, papel TEXT NOT NULL UNIQUE, canal TEXT NOT NULL UNIQUE)")
               .arg(accounts, cad);
    out << QString("REVOKE ALL ON %1, %2 FROM PUBLIC").arg(conf, accounts);

    out << QString(
               "CREATE OR REPLACE FUNCTION %1() RETURNS TEXT LANGUAGE sql STABLE %2 AS $$ "
               "SELECT c.\"login\"::text FROM %3 c JOIN %4 k ON k.\"Cod\" = c.\"Cod\" "
               "WHERE k.papel = session_user $$")
               .arg(kLoginFunction, definer, cad, accounts);
    // The owner's sessions (administration) hear every change on a channel of their own.
    out << QString(
               "CREATE OR REPLACE FUNCTION %1() RETURNS TEXT LANGUAGE sql STABLE %2 AS $$ "
               "SELECT coalesce((SELECT canal FROM %3 WHERE papel = session_user), (SELECT canal "
               "FROM %4 WHERE pg_has_role(session_user, current_user, 'MEMBER'))) $$")
               .arg(kChannelFunction, definer, accounts, conf);
    // Only the salt and parameters: what the client needs to compute the encoding the server
    // checks, and nothing for an unknown login or a password not in that encoding.
    out << QString(
               "CREATE OR REPLACE FUNCTION %1(p_login TEXT) RETURNS TABLE (papel TEXT, sal TEXT) "
               "LANGUAGE sql STABLE %2 AS $$ SELECT k.papel, substring(c.\"senha\" FROM %5) "
               "FROM %3 c JOIN %4 k ON k.\"Cod\" = c.\"Cod\" WHERE c.\"login\" = p_login AND "
               "c.\"senha\" ~ %6 $$")
               .arg(kSignInFunction, definer, cad, accounts, kSettingPattern, kEncodingPattern);
    // The role's password is the encoding itself: the server keeps its own SCRAM verifier of
    // it, and a sign-in sends it inside SCRAM only.
    out << QString(
               "CREATE OR REPLACE FUNCTION %1(p_cod BIGINT, p_senha TEXT) RETURNS VOID "
               "LANGUAGE plpgsql %2 SET password_encryption = 'scram-sha-256' AS $$ "
               "DECLARE c %3; r TEXT; BEGIN "
               "SELECT * INTO STRICT c FROM %3; "
               "IF coalesce(p_senha, '') = '' THEN RETURN; END IF; "
               "IF p_senha !~ %5 THEN RAISE EXCEPTION USING ERRCODE = "
               "'KV001', MESSAGE = 'A senha da conta ' || p_cod || ' não está protegida por "
               "hash; o cadastro não foi gravado'; END IF; "
               "SELECT papel INTO r FROM %4 WHERE \"Cod\" = p_cod; "
               "IF r IS NOT NULL THEN EXECUTE format('ALTER ROLE %I PASSWORD %L', r, p_senha); "
               "RETURN; END IF; "
               "r := c.prefixo || '_u' || p_cod; "
               "IF EXISTS (SELECT FROM pg_roles WHERE rolname = r) THEN RAISE EXCEPTION USING "
               "ERRCODE = 'KV002', MESSAGE = format('Este login não pode ser cadastrado: o "
               "servidor já tem um usuário %s, que não é uma conta do Korvana; avise o "
               "administrador do servidor', r); END IF; "
               "EXECUTE format('CREATE ROLE %I LOGIN INHERIT IN ROLE %I PASSWORD %L', r, c.grupo, "
               "p_senha); "
               "INSERT INTO %4 (\"Cod\", papel, canal) VALUES (p_cod, r, 'korvana_' || "
               "replace(gen_random_uuid()::text, '-', '')); END $$")
               .arg(kAccountFunction, definer, conf, accounts, kEncodingPattern);
    // The number of messages deleted: none for a session that is no account.
    out << QString(
               "CREATE OR REPLACE FUNCTION %1(p_id BIGINT) RETURNS BIGINT LANGUAGE plpgsql %2 AS "
               "$$ DECLARE me TEXT := %3(); n BIGINT; BEGIN IF me IS NULL THEN RETURN 0; END IF; "
               "DELETE FROM %4 WHERE \"ID\" = p_id AND (%5); GET DIAGNOSTICS n = ROW_COUNT; "
               "RETURN n; END $$")
               .arg(kDeleteFunction, definer, kLoginFunction, msg, ownMessages("me"));
    out << QString(
               "CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql %2 AS $$ BEGIN "
               "IF TG_OP = 'INSERT' OR NEW.\"senha\" IS DISTINCT FROM OLD.\"senha\" THEN "
               "PERFORM %3(NEW.\"Cod\", NEW.\"senha\"); END IF; RETURN NULL; END $$")
               .arg(quoteIdentifier(kAccountTrigger), definer, kAccountFunction);
    out << QString("DROP TRIGGER IF EXISTS %1 ON %2").arg(quoteIdentifier(kAccountTrigger), cad);
    out << QString(
               "CREATE TRIGGER %1 AFTER INSERT OR UPDATE OF \"senha\" ON %2 FOR EACH ROW EXECUTE "
               "FUNCTION %1()")
               .arg(quoteIdentifier(kAccountTrigger), cad);

    // A write never fails for want of room in the server's notice queue (PostgreSQL refuses
    // the COMMIT of a transaction whose notices do not fit, and one session that does not read
    // lets the queue fill): past half of it, the triggers tell nothing, and the copies catch up
    // by their periodic look at the store.
    const QString roomForNotices = "pg_notification_queue_usage() < 0.5";
    // Notices. An account's change goes to the shared channel (the logins are the shared
    // role's to read anyway) and to every account's own channel. A message's goes to its
    // sender's and recipient's channels only, saying to each whether the sender and the
    // recipient were and are that account, never who the other one is.
    // An account's channel is told of a message's sender and recipient only whether they were
    // and are that account.
    const QStringList parties{"Usuario", "PARA"};
    const QString cadTrigger = quoteIdentifier(Schema::triggerName(Schema::tbCad()));
    out << QString(
               "CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql %2 AS $$ "
               "DECLARE p TEXT := %7::text; "
               "k RECORD; BEGIN IF NOT (%6) THEN RETURN NULL; END IF; "
               "PERFORM pg_notify('%3', p); "
               "PERFORM pg_notify(canal, p) FROM %5; "
               "FOR k IN SELECT canal FROM %4 LOOP PERFORM pg_notify(k.canal, p); END LOOP; "
               "RETURN NULL; END $$")
               .arg(cadTrigger, definer, Schema::kNoticeChannel, accounts, conf, roomForNotices,
                    noticeSql(Schema::tbCad(), {}));
    const QString msgTrigger = quoteIdentifier(Schema::triggerName(Schema::tbMsg()));
    out << QString(
               "CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql %2 AS $$ "
               "DECLARE k RECORD; BEGIN IF NOT (%6) THEN RETURN NULL; END IF; "
               "PERFORM pg_notify(canal, %7::text) FROM %5; "
               "FOR k IN SELECT c.\"login\", a.canal FROM %3 c JOIN %4 a ON a.\"Cod\" = c.\"Cod\" "
               "WHERE c.\"login\" IN (OLD.\"Usuario\", OLD.\"PARA\", NEW.\"Usuario\", "
               "NEW.\"PARA\") "
               "LOOP PERFORM pg_notify(k.canal, %8::text); END LOOP; "
               "RETURN NULL; END $$")
               .arg(msgTrigger, definer, cad, accounts, conf, roomForNotices,
                    noticeSql(Schema::tbMsg(), {}), noticeSql(Schema::tbMsg(), parties));
    for (const TableDef* t : Schema::tables()) {
        const QString trigger = quoteIdentifier(Schema::triggerName(*t));
        out << QString("DROP TRIGGER IF EXISTS %1 ON %2").arg(trigger, quoteIdentifier(t->name));
        out << QString(
                   "CREATE TRIGGER %1 AFTER INSERT OR UPDATE OR DELETE ON %2 FOR EACH ROW "
                   "EXECUTE FUNCTION %1()")
                   .arg(trigger, quoteIdentifier(t->name));
    }

    // A message sent without its read mark is new, as the program sends it (the rules refuse
    // any other).
    out << QString("ALTER TABLE %1 ALTER COLUMN \"LIDA\" SET DEFAULT 'N'").arg(msg);

    // Row rules: a session sees, and may delete (through its function), what it sent or
    // received; sends only as itself, new; marks read only what it received. The owner
    // (administration) sees everything.
    out << QString("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(msg);
    out << QString("ALTER TABLE %1 FORCE ROW LEVEL SECURITY").arg(msg);
    for (const QString& policy : policyNames())
        out << QString("DROP POLICY IF EXISTS %1 ON %2").arg(quoteIdentifier(policy), msg);
    const QString mine = ownMessages(me);
    out << QString("CREATE POLICY \"PlTBMsgVer\" ON %1 FOR SELECT TO %2 USING (%3)")
               .arg(msg, group, mine);
    out << QString(
               "CREATE POLICY \"PlTBMsgEnviar\" ON %1 FOR INSERT TO %2 WITH CHECK "
               "(\"Usuario\" = %3 AND \"LIDA\" = 'N')")
               .arg(msg, group, me);
    out << QString(
               "CREATE POLICY \"PlTBMsgLer\" ON %1 FOR UPDATE TO %2 USING (\"PARA\" = %3) "
               "WITH CHECK (\"PARA\" = %3)")
               .arg(msg, group, me);
    out << QString("CREATE POLICY \"PlTBMsgApagar\" ON %1 FOR DELETE TO %2 USING (%3)")
               .arg(msg, group, mine);
    out << QString("CREATE POLICY \"PlTBMsgDono\" ON %1 TO %2 USING (TRUE) WITH CHECK (TRUE)")
               .arg(msg, quoteIdentifier(owner));

    // Rights: nothing but what is granted here, to anyone but the owner.
    out << QString("REVOKE ALL ON %1, %2 FROM PUBLIC, %3, %4").arg(cad, msg, shared, group);
    out << QString("REVOKE ALL ON ALL SEQUENCES IN SCHEMA %1 FROM PUBLIC, %2, %3")
               .arg(schema, shared, group);
    // Nobody else makes objects beside the store's (where its functions look for names).
    out << QString("REVOKE CREATE ON SCHEMA %1 FROM PUBLIC, %2, %3").arg(schema, shared, group);
    out << QString("GRANT USAGE ON SCHEMA %1 TO %2, %3").arg(schema, shared, group);
    out << QString("GRANT SELECT (\"Cod\", \"login\") ON %1 TO %2, %3").arg(cad, shared, group);
    QStringList personal;
    for (const ColumnDef& c : Schema::tbCad().columns) {
        if (c.type != ColumnType::AutoIncrement) personal << quoteIdentifier(c.name);
    }
    out << QString("GRANT INSERT (%1) ON %2 TO %3").arg(personal.join(", "), cad, shared);
    // Deleting goes through its function: DELETE on the table would let an account LOCK it.
    out << QString("GRANT SELECT ON %1 TO %2").arg(msg, group);
    out << QString(
               "GRANT INSERT (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") ON %1 TO %2")
               .arg(msg, group);
    out << QString("GRANT UPDATE (\"LIDA\") ON %1 TO %2").arg(msg, group);

    const QStringList functions{
        QString("%1()").arg(kLoginFunction),
        QString("%1()").arg(kChannelFunction),
        QString("%1(TEXT)").arg(kSignInFunction),
        QString("%1(BIGINT, TEXT)").arg(kAccountFunction),
        QString("%1(BIGINT)").arg(kDeleteFunction),
        QString("%1()").arg(quoteIdentifier(kAccountTrigger)),
        QString("%1()").arg(cadTrigger),
        QString("%1()").arg(msgTrigger),
    };
    out << QString("REVOKE ALL ON FUNCTION %1 FROM PUBLIC").arg(functions.join(", "));
    out << QString("GRANT EXECUTE ON FUNCTION %1() TO %2").arg(kLoginFunction, group);
    out << QString("GRANT EXECUTE ON FUNCTION %1(BIGINT) TO %2").arg(kDeleteFunction, group);
    out << QString("GRANT EXECUTE ON FUNCTION %1() TO %2, %3").arg(kChannelFunction, shared, group);
    out << QString("GRANT EXECUTE ON FUNCTION %1(TEXT) TO %2, %3")
               .arg(kSignInFunction, shared, group);
    return out;
}

QString everyCopyReadsAgainSql() {
    return QString(
               "SELECT pg_notify(c, '{}') FROM (SELECT %1 UNION SELECT canal FROM %2 UNION "
               "SELECT canal FROM %3) AS k(c)")
        .arg(literal(Schema::kNoticeChannel), quoteIdentifier(kConfTable),
             quoteIdentifier(kAccountsTable));
}

QString fingerprintSql(const TableDef& table) {
    QStringList columns;
    for (const ColumnDef& c : table.columns) {
        // The accounts' other columns are the owner's to read.
        if (&table == &Schema::tbCad() && c.type != ColumnType::AutoIncrement && c.name != "login")
            continue;
        if (c.type != ColumnType::Memo) columns << quoteIdentifier(c.name);
    }
    return QString(
               "SELECT count(*)::text || ':' || coalesce(sum(hashtext(row(%1)::text)::bigint), 0) "
               "FROM %2")
        .arg(columns.join(", "), quoteIdentifier(table.name));
}

QStringList searchDdl(const ServerRoles& roles, const QString& schema,
                      const SearchSetting& setting) {
    const QString group = quoteIdentifier(roles.group());
    const QString msg = quoteIdentifier(Schema::tbMsg().name);
    const QString column = quoteIdentifier(kSearchColumn);
    const QString trigger = quoteIdentifier(kSearchTrigger);
    const QString definer = "SECURITY DEFINER SET search_path = " + schema + ", pg_temp";
    const QString collate =
        setting.collation.isEmpty() ? QString() : " COLLATE " + setting.collation;
    QStringList out;

    out << QString("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2 TSVECTOR").arg(msg, column);
    // The words: runs of letters and digits, lowered, without accents. One function splits the
    // messages and what is searched, so that both are split alike, and in one collation, so
    // that the server's locale changes nothing. A word longer than a lexeme may be (2047 bytes)
    // would be stored cut: left out.
    out << QString(
               "CREATE OR REPLACE FUNCTION %1(p_texto TEXT) RETURNS TEXT[] LANGUAGE sql STABLE "
               "STRICT PARALLEL SAFE AS $$ SELECT coalesce(array_agg(w ORDER BY n), '{}') FROM "
               "unnest(regexp_split_to_array(lower(%2.unaccent(p_texto)%3), '[^[:alnum:]]+')) "
               "WITH ORDINALITY AS p(w, n) WHERE w <> '' AND octet_length(w) <= 2047 $$")
               .arg(kWordsFunction, setting.unaccentSchema, collate);
    // Each word a quoted lexeme (no word is query syntax), all of them required, the last one
    // as a prefix: built as text and cast, never split into words a second time. Null for no
    // word.
    out << QString(
               R"(CREATE OR REPLACE FUNCTION %1(p_palavras TEXT) RETURNS TSQUERY LANGUAGE sql )"
               R"(STABLE STRICT PARALLEL SAFE AS $$ SELECT (string_agg('''' || )"
               R"(replace(replace(w, E'\\', E'\\\\'), '''', '''''') || '''', ' & ' ORDER BY n) )"
               R"(|| ':*')::tsquery FROM unnest(%2.%3(p_palavras)) WITH ORDINALITY AS u(w, n) $$)")
               .arg(kQueryFunction, schema, kWordsFunction);
    // The same words, each paired with a login of the message: the key of the owners' index.
    // A pure function of the row, as an index's expression must be; a login holds no blank
    // and no typed word holds one, so a pair is never taken for a word.
    out << QString(
               "CREATE OR REPLACE FUNCTION %1(p_para TEXT, p_usuario TEXT, p_busca TSVECTOR) "
               "RETURNS TSVECTOR LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$ SELECT "
               "array_to_tsvector(ARRAY(SELECT DISTINCT o || ' ' || w FROM "
               "unnest(tsvector_to_array(p_busca)) AS w, unnest(ARRAY[p_para, p_usuario]) AS o "
               "WHERE o IS NOT NULL)) $$")
               .arg(kOwnersWordsFunction);
    out << QString(R"(CREATE OR REPLACE FUNCTION %1(p_dono TEXT, p_palavras TEXT) RETURNS TSQUERY )"
                   R"(LANGUAGE sql STABLE STRICT PARALLEL SAFE AS $$ SELECT (string_agg('''' || )"
                   R"(replace(replace(p_dono || ' ' || w, E'\\', E'\\\\'), '''', '''''') || '''', )"
                   R"(' & ' ORDER BY n) || ':*')::tsquery FROM unnest(%2.%3(p_palavras)) WITH )"
                   R"(ORDINALITY AS u(w, n) $$)")
               .arg(kOwnQueryFunction, schema, kWordsFunction);
    const QString owners =
        QString("%1(\"PARA\", \"Usuario\", %2)").arg(kOwnersWordsFunction, column);
    // With the owner's rights: an account may neither call the words function nor write the
    // column.
    out << QString(
               "CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql %2 AS $$ BEGIN "
               "NEW.%3 := array_to_tsvector(%4(left(coalesce(NEW.\"ASSUNTO\", '') || ' ' || "
               "coalesce(NEW.\"MSG\", ''), %5))); RETURN NEW; END $$")
               .arg(trigger, definer, column, kWordsFunction, QString::number(kSearchedCharacters));
    out << QString("DROP TRIGGER IF EXISTS %1 ON %2").arg(trigger, msg);
    out << QString(
               "CREATE TRIGGER %1 BEFORE INSERT OR UPDATE OF \"ASSUNTO\", \"MSG\" ON %2 FOR EACH "
               "ROW EXECUTE FUNCTION %1()")
               .arg(trigger, msg);
    out << QString("CREATE INDEX IF NOT EXISTS %1 ON %2 USING gin (%3)")
               .arg(quoteIdentifier(kSearchIndex), msg, column);
    // Each message's words go into the index as it is stored: a list of pending ones, which
    // every search reads whole until a vacuum merges it, would make searching slower the more
    // was sent since; a message is stored only a little slower.
    out << QString("ALTER INDEX %1 SET (fastupdate = off)").arg(quoteIdentifier(kSearchIndex));
    out << QString("CREATE INDEX IF NOT EXISTS %1 ON %2 USING gin ((%3)) WITH (fastupdate = off)")
               .arg(quoteIdentifier(kOwnersIndex), msg, schema + '.' + owners);
    // Under the row rules the index serves no condition of the session's own (@@ is not
    // leakproof), so a session asks this function, which may use it, for the keys. It keeps to
    // the messages the row rules let the session see, which the rules check again on the rows
    // read; the owner's sessions (administration) see every message.
    out << QString(
               "CREATE OR REPLACE FUNCTION %1(p_palavras TEXT) RETURNS SETOF BIGINT LANGUAGE "
               "plpgsql STABLE STRICT %2 ROWS 100 AS $$ DECLARE q TSQUERY := %3(p_palavras); "
               "me TEXT := %4(); BEGIN IF q IS NULL THEN RETURN; END IF; "
               "IF me IS NOT NULL THEN RETURN QUERY SELECT \"ID\" FROM %5 WHERE %8 @@ "
               "%9(me, p_palavras) AND (%7); ELSIF pg_has_role(session_user, current_user, "
               "'MEMBER') THEN RETURN QUERY SELECT \"ID\" FROM %5 WHERE %6 @@ q; END IF; END $$")
               .arg(kSearchFunction, definer, kQueryFunction, kLoginFunction, msg, column,
                    ownMessages("me"), owners, kOwnQueryFunction);
    out << QString(
               "REVOKE ALL ON FUNCTION %1(TEXT), %2(TEXT), %3(TEXT), %4(), %5(TEXT, TEXT) "
               "FROM PUBLIC")
               .arg(kWordsFunction, kQueryFunction, kSearchFunction, trigger, kOwnQueryFunction);
    out << QString("GRANT EXECUTE ON FUNCTION %1(TEXT) TO %2").arg(kSearchFunction, group);
    return out;
}

QStringList searchFillSql(bool every) {
    const QString msg = quoteIdentifier(Schema::tbMsg().name);
    const QString notify = quoteIdentifier(Schema::triggerName(Schema::tbMsg()));
    // Setting a column the search trigger watches has it write the words. No copy is told:
    // nothing it shows changes.
    return {
        QString("ALTER TABLE %1 DISABLE TRIGGER %2").arg(msg, notify),
        QString("UPDATE %1 SET \"ASSUNTO\" = \"ASSUNTO\"").arg(msg) +
            (every ? QString() : QString(" WHERE %1 IS NULL").arg(quoteIdentifier(kSearchColumn))),
        QString("ALTER TABLE %1 ENABLE TRIGGER %2").arg(msg, notify)};
}

QString searchSourceSql() {
    return QString(
               "SELECT concat_ws('|', (SELECT prosrc FROM pg_proc WHERE oid = "
               "to_regprocedure('%1(text)')), (SELECT prosrc FROM pg_proc WHERE oid = "
               "to_regprocedure('%2()')))")
        .arg(kWordsFunction, quoteIdentifier(kSearchTrigger));
}

}  // namespace korvana::ServerSchema
