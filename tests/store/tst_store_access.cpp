// A staff member with a terminal: raw libpq sessions as the copies' shared role and as another
// account's own role try what the program never lets them do. Each try gets no rows or a
// refusal, and the store is as it was; the same on the user's own messages works.
#include <libpq-fe.h>
#include <poll.h>
#include <sodium.h>

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "ErrorOf.h"
#include "TempStore.h"
#include "ViewColumn.h"
#include "store/Filter.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreCopy.h"
#include "store/TableView.h"
#include "store/server/ServerSchema.h"

using namespace korvana;

namespace {

// The tables and indexes of the server's first version, one statement each: the shape of a
// store made before the version, whatever later versions add.
QStringList firstVersionStatements() {
    // A piece ends at a semicolon that closes a line, so this fits plain CREATE statements; a
    // function body with such semicolons inside would come out in parts. Each piece keeps its line
    // breaks, less the comment lines.
    QStringList out;
    for (QString sql : ServerSchema::migrations(0).first().split(";\n", Qt::SkipEmptyParts)) {
        QStringList lines = sql.split('\n');
        lines.removeIf([](const QString& line) { return line.startsWith("--"); });
        // A piece that held only comments is empty after the trim and is left out. Sent as it is,
        // it would be an empty query, which Session::run reports as refused, and the callers
        // require every statement to succeed.
        if (sql = lines.join('\n').trimmed(); !sql.isEmpty()) out << sql;
    }
    return out;
}

// One raw session; what a statement did.
class Session {
public:
    // PQconnectdb waits until the connection is made or has failed, and a failed one still gives
    // an object that holds the reason. So callers check ok() first and print error(). PQfinish
    // ends the session, with which the server rolls back an open transaction and forgets its
    // LISTENs.
    explicit Session(const QString& uri) : conn_(PQconnectdb(uri.toUtf8().constData())) {}
    ~Session() { PQfinish(conn_); }
    bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(conn_)); }

    // After a refusal rows stays 0 and values stays empty, so a test that expects rows can compare
    // them without asking for refused first. The reason of a refusal is not kept here; it is in
    // error() until the next statement.
    struct Outcome {
        bool refused = false;
        int rows = 0;  // returned, or changed
        QStringList values;
    };
    Outcome run(const QString& sql) {
        // Outside a BEGIN each call is a transaction of its own, so what a statement changed is
        // committed when run returns and a snapshot taken next sees it. With BEGIN, a refusal
        // leaves the transaction failed until ROLLBACK.
        PGresult* r = PQexec(conn_, sql.toUtf8().constData());
        Outcome out;
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_TUPLES_OK) {
            out.rows = PQntuples(r);
            // Only the first column is kept: "RETURNING ID, DATA" gives one value per row. A NULL
            // comes out as an empty string, the same as an empty text, which is why queries that
            // may return NULL filter it in their own WHERE.
            for (int i = 0; i < out.rows; ++i) out.values << QString::fromUtf8(PQgetvalue(r, i, 0));
        } else if (status == PGRES_COMMAND_OK) {
            // The count is text, and empty for commands that touch no rows: "1" after an UPDATE of
            // one row, "" after BEGIN or GRANT, which toInt turns into 0. An INSERT with RETURNING
            // goes through the branch above instead, where its rows are counted as returned ones.
            out.rows = QByteArray(PQcmdTuples(r)).toInt();
        } else {
            // Whatever is neither rows nor a completed command counts as refused: a missing right,
            // a broken constraint, a syntax error, even an empty query. A misspelt statement
            // therefore passes for a refusal, so try new SQL once as a role that may run it.
            out.refused = true;
        }
        PQclear(r);
        return out;
    }
    // The payloads of the notices waiting, after up to ms for the first.
    QStringList notices(int ms) {
        QStringList out;
        // With 0 ms the deadline has already passed, so the loop reads once what has arrived and
        // returns. Otherwise it returns with the first batch and does not stay for the rest of the
        // time: notices that arrive apart may need a second call.
        const QDeadlineTimer deadline(ms);
        while (true) {
            PQconsumeInput(conn_);
            while (PGnotify* n = PQnotifies(conn_)) {
                // Each entry is the channel's name, a space and the payload. Tests look for parts
                // of it, or count the entries, and do not split it.
                out << QString::fromUtf8(n->relname) + ' ' + QString::fromUtf8(n->extra);
                PQfreemem(n);
            }
            if (!out.isEmpty() || deadline.hasExpired()) return out;
            // poll sleeps until the socket has data or the time is up. The wait is kept at 1 ms or
            // more: 0 would make the loop spin during the last fraction of a millisecond, and a
            // negative value would wait with no limit.
            pollfd fd{PQsocket(conn_), POLLIN, 0};
            ::poll(&fd, 1, int(qMax<qint64>(1, deadline.remainingTime())));
        }
    }

private:
    PGconn* conn_;
};

// The SQL in the tests also writes these logins out, as in 'ana@x', and the passwords are "senha-"
// with the login after it. Changing a value here means changing those texts too.
const QString kAna = "ana@x", kBia = "bia@x", kCid = "cid@x";

// An SQL literal of text.
QString literal(const QString& text) {
    // Doubling the quotes is enough while backslashes stand for themselves in plain literals, the
    // server's default: o'x becomes 'o''x'. Text that needs escapes is written in the tests as
    // E'...' and does not pass through here.
    QString inner = text;
    inner.replace('\'', "''");
    return '\'' + inner + '\'';
}

// A real Argon2id encoding of password, with passes and memory of its own.
QString encodingWith(const QString& password, unsigned long long passes, size_t kib) {
    // crypto_pwhash_STRBYTES counts the closing zero, so out can be read as a C string. libsodium
    // takes the memory in bytes and writes it in KiB: passes 5 and kib 65536 ask for 64 MiB and
    // give "m=65536,t=5,p=1". If the memory cannot be had the result is empty, which a caller has
    // to check.
    char out[crypto_pwhash_STRBYTES];
    const QByteArray utf8 = password.toUtf8();
    if (sodium_init() < 0 || crypto_pwhash_str_alg(out, utf8.constData(), utf8.size(), passes,
                                                   kib * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return QString::fromLatin1(out);
}

// The stored encoding of password, made once per run: each Argon2id hash takes a good part
// of a second, and every test starts with three accounts.
QString hashOf(const QString& password) {
    // The same password gives the same encoding, salt included, for the whole run. Tests rely on
    // that when they call hashOf twice for one password, and the data functions may call it
    // because it needs no store.
    static QHash<QString, QString> made;
    auto it = made.find(password);
    if (it == made.end()) it = made.insert(password, PasswordHash::hash(password));
    return *it;
}

}  // namespace

// Every test gets a store of its own with three accounts and three messages. Raw Sessions try
// things as the shared role or as an account's role, Store objects do what the program does, and
// store_ and snapshot read the result as the owner. The fields are filled by init, so they hold
// nothing while a _data function runs.
class TstStoreAccess : public QObject {
    Q_OBJECT

    std::unique_ptr<TempStore> store_;
    QHash<QString, QString> hash_;  // login -> its stored encoding (its role's password)
    // login -> the number addAccount returned, from which roleOf builds the role's name. It is the
    // test's own copy, so roleOf still answers after the account has been deleted from the store.
    QHash<QString, qint64> key_;
    // One message for each position ana can be in. She sent the first: she may read and delete it
    // but not mark it read. She received the second: she may mark it too. The third is none of
    // hers.
    qint64 anaToBia_ = 0, biaToAna_ = 0, biaToCid_ = 0;

    // The name is the prefix, "_u" and the account's number, so number 2 gives prefix_u2. The
    // server makes the role under its own rule, and the two must agree. A login missing from key_
    // gives number 0, so use this only for accounts init made.
    QString roleOf(const QString& login) const {
        return store_->roles().prefix + "_u" + QString::number(key_.value(login));
    }
    QString sharedUri() const { return store_->programPath(); }
    // The raw session gives the stored encoding itself as the role's password, while Store::signIn
    // is given the plain one. Both have to end at the same role.
    QString accountUri(const QString& login) const {
        return TempStore::uriAs(store_->path(), roleOf(login), hash_.value(login));
    }
    // Everything the store holds, as its owner reads it, and the cluster's roles.
    QStringList snapshot() {
        // Two snapshots are compared as lists, so an added, missing or altered row or role makes
        // them differ. Cells are joined as text, in which a NULL and an empty string look alike.
        QStringList out;
        for (const TableDef* t : Schema::tables()) {
            for (const QVariantMap& row : store_->rows(t->name)) {
                QStringList cells;
                for (const ColumnDef& c : t->columns) cells << row.value(c.name).toString();
                out << t->name + ": " + cells.join('|');
            }
        }
        // pg_authid holds the role passwords and is readable by superusers only, so path() has to
        // sign in as one. Reading rolpassword makes a changed password show up as well as a new
        // role.
        Session owner(store_->path());
        // starts_with takes the prefix as it is, where LIKE would read an underscore as any
        // character. 'invasor' is the role one of the tries in hostileTries_data wants to create;
        // without the prefix it has to be asked for by name.
        out << owner
                   .run(QString("SELECT rolname || coalesce(rolpassword, '') FROM pg_authid WHERE "
                                "starts_with(rolname, '%1') OR rolname = 'invasor' ORDER BY 1")
                            .arg(store_->roles().prefix))
                   .values;
        return out;
    }

private slots:
    void init() {
        // init runs before each test and before each data row, so a row may change or break the
        // store without touching the next one.
        store_ = std::make_unique<TempStore>();
        // The order gives ana, bia and cid rising numbers. ownMessagesWork expects them in that
        // order by "Cod", and registrationRefusedOnRoleCollision takes the number after cid's as
        // the next one.
        for (const QString& login : {kAna, kBia, kCid}) {
            hash_[login] = hashOf("senha-" + login);
            key_[login] = store_->addAccount(login, hash_[login]);
        }
        // The words matter to the search tests: "de" is in the subjects of the first two, while
        // "segredo" and "cid" occur only in the third, which ana may not find. Changing a subject
        // or body changes what searchFindsOwnMessagesOnly and roleDefaultsUndone expect.
        anaToBia_ = store_->addMessage(kAna, kBia, "de ana", "para bia");
        biaToAna_ = store_->addMessage(kBia, kAna, "de bia", "para ana");
        biaToCid_ = store_->addMessage(kBia, kCid, "segredo", "só de bia e cid");
    }
    // This runs after a failed test too, so each store is let go before init makes the next.
    void cleanup() { store_.reset(); }

    void hostileTries_data() {
        QTest::addColumn<bool>("asShared");  // else signed in as ana's role
        QTest::addColumn<QString>("sql");    // {ab} {ba} {bc}: the messages; {bia}: bia's role
        // One statement becomes two rows, tried once as each identity. The name goes in as an
        // argument of the format, so a percent sign in it would do no harm.
        const auto both = [](const char* name, const QString& sql) {
            QTest::addRow("shared: %s", name) << true << sql;
            QTest::addRow("ana: %s", name) << false << sql;
        };
        // The two identities are stopped in different ways: the shared role has no right to read
        // messages and gets an error, while ana's SELECT runs and the row rules leave {bc} out of
        // it. hostileTries takes either.
        both("others' messages", "SELECT \"MSG\" FROM \"TBMsg\" WHERE \"ID\" = {bc}");
        both("passwords", "SELECT \"senha\" FROM \"TbCad\"");
        both("personal columns", "SELECT \"Nome\" FROM \"TbCad\"");
        // The star stands for every column, "senha" among them, so missing the right to one column
        // refuses the whole statement. Naming "login" and "Cod" alone works, as ownMessagesWork
        // shows.
        both("every column of accounts", "SELECT * FROM \"TbCad\"");
        both("roles and channels", "SELECT canal FROM \"KorvanaContas\"");
        both("the store's roles", "SELECT * FROM \"KorvanaConf\"");
        both("forged sender",
             "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"LIDA\") VALUES "
             "('bia@x', 'cid@x', 'falso', 'N')");
        // Apart from "DATA" this is a row ana may send: the sender is herself, and "LIDA" left out
        // takes its default 'N'. So for ana the date is the one thing that can be refused, as the
        // key is in the next try.
        both("forged date",
             "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"DATA\") VALUES "
             "('ana@x', 'cid@x', '2000-01-01')");
        both("forged key",
             "INSERT INTO \"TBMsg\" (\"ID\", \"Usuario\", \"PARA\") VALUES "
             "(999, 'ana@x', 'cid@x')");
        both("others' read mark", "UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"ID\" = {bc}");
        // ana can see this message, having sent it, so being able to read a row must not be enough
        // to mark it. The mark belongs to the recipient: ownMessagesWork makes the same change on
        // {ba} and succeeds.
        both("read mark of a sent one", "UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"ID\" = {ab}");
        both("a body", "UPDATE \"TBMsg\" SET \"MSG\" = 'mudada' WHERE \"ID\" = {ba}");
        both("a recipient", "UPDATE \"TBMsg\" SET \"PARA\" = 'ana@x' WHERE \"ID\" = {bc}");
        both("others' messages deleted", "DELETE FROM \"TBMsg\" WHERE \"ID\" = {bc}");
        // Row rules do not apply to TRUNCATE, so they would not keep the others' messages here. It
        // has to be refused for want of the right itself.
        both("every message deleted", "TRUNCATE \"TBMsg\"");
        // A CHECK passes when its expression gives NULL, so a rule that only lists the allowed
        // letters would let this in. That is why NULL is tried apart from the wrong letter X.
        both("a message sent without read mark",
             "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"LIDA\") VALUES ('ana@x', "
             "'cid@x', NULL)");
        both("a message sent with read mark X",
             "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"LIDA\") VALUES ('ana@x', "
             "'cid@x', 'X')");
        both("a message sent already read",
             "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"LIDA\") VALUES ('ana@x', "
             "'cid@x', 'S')");
        both("a read mark X", "UPDATE \"TBMsg\" SET \"LIDA\" = 'X' WHERE \"ID\" = {ba}");
        both("a read mark cleared", "UPDATE \"TBMsg\" SET \"LIDA\" = NULL WHERE \"ID\" = {ba}");
        // 1048577 is one byte over 1024 * 1024. The try goes in as SQL, so the server's own limit
        // has to stop it, and not the client's check that bodyOverTheLimitTold covers.
        // ownMessagesWork sends a body of exactly the limit, 524288 characters of two bytes.
        both("a body over the limit",
             "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"MSG\", \"LIDA\") VALUES "
             "('ana@x', 'cid@x', repeat('x', 1048577), 'N')");
        both("a body made too large",
             "UPDATE \"TBMsg\" SET \"MSG\" = repeat('x', 1048577) WHERE \"ID\" = {ba}");
        // The function answers with the number of messages it deleted. The WHERE turns an answer
        // of 0 into no row at all, because a row that said 0 would count as one returned row and
        // fail the test.
        both("others' messages deleted by the function",
             "SELECT n FROM korvana_apagar({bc}) n WHERE n > 0");
        both("a password set", "UPDATE \"TbCad\" SET \"senha\" = 'x'");
        both("a login changed", "UPDATE \"TbCad\" SET \"login\" = 'x' WHERE \"login\" = 'bia@x'");
        both("an account deleted", "DELETE FROM \"TbCad\" WHERE \"login\" = 'bia@x'");
        both("a role's password", "ALTER ROLE {bia} PASSWORD 'tomada'");
        both("a role made", "CREATE ROLE invasor LOGIN PASSWORD 'x'");
        both("a role taken", "SET ROLE {bia}");
        both("an account's role made by hand", "SELECT korvana_criar_conta(77, 'x')");
        // Only somebody else's login would come back as a row. ana's own name is filtered out, and
        // a NULL compared with <> gives NULL, which WHERE drops too.
        both("another login", "SELECT korvana_login() WHERE korvana_login() <> 'ana@x'");
        both("a table made beside the store's", "CREATE TABLE \"TbOutra\" (a INT)");
        both("a function made beside the store's",
             "CREATE FUNCTION format(TEXT) RETURNS TEXT LANGUAGE sql AS 'SELECT 1::text'");
        // The sequence is not part of the snapshot. The try is caught through its result: setval
        // returns the new value, so a call that went through would give one row.
        both("the key sequence moved",
             "SELECT setval(pg_get_serial_sequence('\"TBMsg\"', 'ID'), 5000)");
        // For ana the function itself is hers to call, as searchFindsOwnMessagesOnly does; it must
        // find nothing here because "segredo" stands only in the message between bia and cid.
        both("others' messages searched", "SELECT korvana_busca('segredo')");
        both("others' words read",
             "SELECT \"ID\" FROM \"TBMsg\" WHERE \"Busca\" @@ 'segredo'::tsquery");
        both("the words of a message set",
             "UPDATE \"TBMsg\" SET \"Busca\" = 'x'::tsvector WHERE \"ID\" = {ba}");
        both("forged words",
             "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"Busca\") VALUES "
             "('ana@x', 'cid@x', 'x'::tsvector)");
        both(
            "the search's own functions",
            "SELECT korvana_consulta('x') UNION ALL SELECT array_length(korvana_palavras('x'), 1)");
        // From here on the tries are for one identity only, since the other may do the same thing:
        // ana has a channel, reads her messages, sends and marks as read, and the shared role
        // registers accounts.
        QTest::addRow("shared: a channel")
            << true << "SELECT korvana_canal() WHERE korvana_canal() IS NOT NULL";
        // count(*) without GROUP BY gives one row even when it counts nothing. HAVING removes that
        // row when the count is 0, so a row here means that messages were visible.
        QTest::addRow("shared: any message") << true
                                             << "SELECT count(*) FROM \"TBMsg\" HAVING "
                                                "count(*) > 0";
        QTest::addRow("shared: a message sent")
            << true << "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\") VALUES ('ana@x', 'bia@x')";
        QTest::addRow("shared: a signed-in user's mark")
            << true << "UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"ID\" = {ba}";
        // Registering belongs to the shared role, before anyone signs in. An account's role may
        // read the logins but not add one.
        QTest::addRow("ana: an account registered")
            << false << "INSERT INTO \"TbCad\" (\"login\") VALUES ('novo@x')";
    }

    void hostileTries() {
        QFETCH(bool, asShared);
        QFETCH(QString, sql);
        // Qt Test calls the _data function before init has made a store, so the rows cannot hold
        // real keys and carry these marks instead. The closing brace keeps {ba} from matching
        // inside {bia}.
        sql.replace("{ab}", QString::number(anaToBia_))
            .replace("{ba}", QString::number(biaToAna_))
            .replace("{bc}", QString::number(biaToCid_))
            .replace("{bia}", Schema::quoteIdentifier(roleOf(kBia)));
        // The first snapshot is taken before the session opens and the second after the statement
        // has been committed or refused, so they differ by what the try did and nothing else.
        const QStringList before = snapshot();
        Session session(asShared ? sharedUri() : accountUri(kAna));
        QVERIFY2(session.ok(), qPrintable(session.error()));
        const Session::Outcome outcome = session.run(sql);
        // No rows is as good as a refusal: an UPDATE or DELETE whose target the row rules hide
        // succeeds and changes 0 rows. The comparison below then confirms that nothing moved.
        QVERIFY2(outcome.refused || outcome.rows == 0,
                 qPrintable(QString("%1 row(s): %2").arg(outcome.rows).arg(sql)));
        QCOMPARE(snapshot(), before);
    }

    // Logins that read like another one, or like none, registered by hand as the shared role:
    // refused by the server, whatever the program would have done. The composed lower-case
    // form is taken.
    void lookalikeLogins_data() {
        QTest::addColumn<QString>("login");  // an SQL expression
        QTest::addColumn<bool>("accepted");
        QTest::newRow("upper case") << "'Eva@x'" << false;
        // 'ANA@x' is a different text from 'ana@x', so a unique column alone would accept it. The
        // rule on the form of a login has to refuse it.
        QTest::newRow("an existing one in upper case") << "'ANA@x'" << false;
        QTest::newRow("trailing space") << "'eva@x '" << false;
        QTest::newRow("leading space") << "' eva@x'" << false;
        QTest::newRow("decomposed") << "E'jose\\u0301@x'" << false;
        QTest::newRow("zero-width space") << "E'e\\u200Bva@x'" << false;
        QTest::newRow("right-to-left override") << "E'\\u202Eeva@x'" << false;
        QTest::newRow("newline") << "E'eva@x\\n'" << false;
        QTest::newRow("tab") << "E'eva\\t@x'" << false;
        QTest::newRow("no-break space") << "E'eva\\u00A0@x'" << false;
        QTest::newRow("byte order mark") << "E'\\uFEFFeva@x'" << false;
        QTest::newRow("soft hyphen") << "E'e\\u00ADva@x'" << false;
        QTest::newRow("word joiner") << "E'eva\\u2060@x'" << false;
        QTest::newRow("tag character") << "E'eva@x\\U000E0041'" << false;
        QTest::newRow("Hangul filler") << "E'eva\\u3164@x'" << false;
        QTest::newRow("empty") << "''" << false;
        // A CHECK lets NULL pass, and a unique column takes any number of them by default, so a
        // login of NULL needs a rule of its own.
        QTest::newRow("null") << "NULL" << false;
        QTest::newRow("composed") << "E'jos\\u00E9@x'" << true;
        QTest::newRow("plain") << "'eva@x'" << true;
    }
    void lookalikeLogins() {
        // The expression goes into the statement without added quotes, since E'...' and NULL must
        // reach the server as they are. Both values are filled in by one arg call, so a percent
        // sign in the first is not taken for a place to fill.
        QFETCH(QString, login);
        QFETCH(bool, accepted);
        const QStringList before = snapshot();
        Session shared(sharedUri());
        const Session::Outcome outcome =
            shared.run(QString("INSERT INTO \"TbCad\" (\"Nome\", \"login\", \"senha\") VALUES "
                               "('Eva', %1, %2)")
                           .arg(login, literal(hashOf("e"))));
        if (accepted) {
            // The accepted rows show that the statement itself is sound and that the form of the
            // login is what the others fail on. The count of 4 is the three accounts of init and
            // this one.
            QCOMPARE(outcome.rows, 1);
            QCOMPARE(store_->count("TbCad"), 4);
        } else {
            QVERIFY2(outcome.refused, qPrintable(login));
            QCOMPARE(snapshot(), before);
        }
        // Through the program's own store the refusal reads as the registration's.
        if (!accepted && login.startsWith("'")) {
            // The quotes are cut off to get the login itself: "'Eva@x'" has 7 characters, and
            // mid(1, 5) leaves Eva@x. Rows written as E'...' or NULL are passed over, because
            // their text is an expression and not the login.
            QCOMPARE(
                failureOf([&] { store_->addAccount(login.mid(1, login.size() - 2), hashOf("e")); }),
                StoreError::Kind::Invalid);
        }
    }

    // A password that is no Argon2id encoding the program could have written: refused, so that
    // no login is taken without a role, and no sign-in computes for minutes.
    void foreignPasswordEncodings_data() {
        QTest::addColumn<QString>("senha");  // an SQL expression; {h}: a real encoding
        // Split at '$', an encoding gives an empty part 0, then argon2id, v=19, the setting, the
        // salt as part 4 and the hash as part 5. The salt and hash of a real one are reused, so a
        // row made by with differs from it only in what the row changes.
        const QString h = hashOf("e");
        const QString salt = h.section('$', 4, 4), hash = h.section('$', 5, 5);
        // An argument left out is a null string and stands for the real salt or hash. Passing {}
        // for the salt therefore changes the hash alone, as "short hash" does.
        const auto with = [&](const QString& setting, const QString& s = {},
                              const QString& x = {}) {
            return literal(QString("$argon2id$v=19$%1$%2$%3")
                               .arg(setting, s.isNull() ? salt : s, x.isNull() ? hash : x));
        };
        QTest::newRow("null") << "NULL";
        QTest::newRow("empty") << "''";
        QTest::newRow("plain") << "'senha'";
        QTest::newRow("one-byte salt") << with("m=65536,t=2,p=1", "YQ");
        // The hash was not computed with this setting, and it need not be: the numbers alone must
        // be refused. Somebody signing in would otherwise have to run 4294967295 passes to find
        // out that the password is wrong.
        QTest::newRow("four billion passes") << with("m=65536,t=4294967295,p=1");
        // Unlike the rows put together by with, this encoding is a real one that matches its
        // password. Only the number of passes can be the reason to refuse it.
        QTest::newRow("five passes") << literal(encodingWith("e", 5, 65536));
        // The memory is in KiB: 4194304 is 4 GiB, and the 8 of the next row is 8 KiB. One is too
        // costly to compute and the other too cheap to protect a password, so the bound is needed
        // on both sides.
        QTest::newRow("4 GiB of memory") << with("m=4194304,t=2,p=1");
        QTest::newRow("8 KiB of memory") << with("m=8,t=2,p=1");
        QTest::newRow("four lanes") << with("m=65536,t=2,p=4");
        QTest::newRow("argon2i") << literal(QString(h).replace("$argon2id$", "$argon2i$"));
        QTest::newRow("short hash") << with("m=65536,t=2,p=1", {}, hash.left(10));
        // The second line is a whole valid encoding. A pattern whose start may match after any
        // line break would accept it, so the check has to hold for the text as a whole.
        QTest::newRow("after a newline") << "E'x\\n" + h + "'";
    }
    void foreignPasswordEncodings() {
        QFETCH(QString, senha);
        const QStringList before = snapshot();
        // 'eva@x' is a login that lookalikeLogins sees accepted, so the refusal can only be due to
        // the password.
        Session shared(sharedUri());
        QVERIFY(shared
                    .run(QString("INSERT INTO \"TbCad\" (\"Nome\", \"login\", \"senha\") VALUES "
                                 "('Eva', 'eva@x', %1)")
                             .arg(senha))
                    .refused);
        QCOMPARE(snapshot(), before);
    }

    // The client computes no encoding outside the bounds either, whatever a store holds.
    void clientRefusesForeignParameters() {
        // The encoding fits the password "e", so Rejected below comes from the five passes and not
        // from a password that differs. An empty result would mean that the memory for computing
        // it was missing, and would make the following checks say nothing.
        const QString slow = encodingWith("e", 5, 65536);
        QVERIFY(!slow.isEmpty());
        QCOMPARE(PasswordHash::verify("e", slow), PasswordHash::Verdict::Rejected);
        QVERIFY(PasswordHash::hashWithSetting("e", PasswordHash::settingOf(slow)).isEmpty());
        // The changed settings start from one the program wrote, with "m=65536" and ",t=2,". If
        // those numbers change, replace finds nothing, the setting stays valid and these checks
        // fail. 262145 KiB is one KiB over 256 MiB.
        const QString setting = PasswordHash::settingOf(hash_.value(kAna));
        QVERIFY(
            PasswordHash::hashWithSetting("e", QString(setting).replace(",t=2,", ",t=4294967295,"))
                .isEmpty());
        QVERIFY(PasswordHash::hashWithSetting("e", QString(setting).replace("m=65536", "m=262145"))
                    .isEmpty());
        QCOMPARE(PasswordHash::verify("senha-ana@x", hash_.value(kAna)),
                 PasswordHash::Verdict::Verified);
    }

    // Accounts stored before the rules: check names them, and upgrade refuses, naming them,
    // until the owner puts them right; then it adds the rules.
    void accountsBreakingTheRules() {
        // The constraints have to go before the bad rows can be stored, even for the owner, whom a
        // CHECK binds like everybody else.
        Session owner(store_->path());
        for (const char* rule : {ServerSchema::kLoginRule, ServerSchema::kPasswordRule})
            QVERIFY(!owner.run(QString("ALTER TABLE \"TbCad\" DROP CONSTRAINT \"%1\"").arg(rule))
                         .refused);
        QVERIFY(!owner.run("ALTER TABLE \"TBMsg\" DROP CONSTRAINT \"CkTBMsgLida\"").refused);
        QVERIFY(!owner
                     .run(QString("UPDATE \"TBMsg\" SET \"LIDA\" = NULL WHERE \"ID\" = %1")
                              .arg(biaToCid_))
                     .refused);
        // The two accounts break one rule each: 'ana@x ' has a good password and a bad login,
        // 'dan@x' a good login and an empty password. So each message of check can be traced to
        // its own rule.
        QVERIFY(!owner
                     .run(QString("INSERT INTO \"TbCad\" (\"login\", \"senha\") VALUES "
                                  "('ana@x ', %1), ('dan@x', '')")
                              .arg(literal(hashOf("a"))))
                     .refused);
        // check writes the trailing space as <U+0020>, since in plain text 'ana@x ' could hardly
        // be told from the real account in the list.
        const QString problems =
            StoreAdministration::forSetting(store_->path())->check().join('\n');
        for (const QString& expected :
             {QString("Falta a regra CkTbCadLogin"), QString("Falta a regra CkTbCadSenha"),
              QString("(login 'ana@x<U+0020>') contraria(m) a regra CkTbCadLogin"),
              QString("(login 'dan@x') contraria(m) a regra CkTbCadSenha"),
              QString("a mensagem %1 contraria(m) a regra CkTBMsgLida").arg(biaToCid_)})
            QVERIFY2(problems.contains(expected), qPrintable(problems));
        // Taken after the damage was done, so the comparison shows that the refused upgrade
        // neither repaired a part nor left anything half made.
        const QStringList before = snapshot();
        const StoreFailure refusal = failureOf(
            [&] { StoreAdministration::forSetting(store_->path())->upgrade(store_->roles()); });
        QCOMPARE(refusal, StoreError::Kind::Invalid);
        const QString& refused = refusal.text;
        QVERIFY2(refused.contains("login 'ana@x<U+0020>'") && refused.contains("nada foi mudado"),
                 qPrintable(refused));
        QCOMPARE(snapshot(), before);
        // The lookalike account got a role: it goes with the account.
        const QString lookalike = owner
                                      .run(
                                          "SELECT k.papel FROM \"KorvanaContas\" k JOIN \"TbCad\" "
                                          "c ON c.\"Cod\" = k.\"Cod\" WHERE c.\"login\" = 'ana@x '")
                                      .values.value(0);
        QVERIFY(!lookalike.isEmpty());
        // The role's name is read before this, as the join needs the account to be still there.
        // 'dan@x' needs no DROP ROLE: the final check, which names roles that belong to no
        // account, finds nothing.
        QVERIFY(!owner.run("DELETE FROM \"TbCad\" WHERE \"login\" IN ('ana@x ', 'dan@x')").refused);
        QVERIFY(!owner.run("DROP ROLE " + Schema::quoteIdentifier(lookalike)).refused);
        QVERIFY(!owner.run("UPDATE \"TBMsg\" SET \"LIDA\" = 'N' WHERE \"LIDA\" IS NULL").refused);
        StoreAdministration::forSetting(store_->path())->upgrade(store_->roles());
        QCOMPARE(StoreAdministration::forSetting(store_->path())->check(), QStringList());
        QVERIFY(Session(sharedUri())
                    .run("INSERT INTO \"TbCad\" (\"login\", \"senha\") VALUES ('ana@x ', 'x')")
                    .refused);
    }

    // What is ana's works for ana, and only that.
    void ownMessagesWork() {
        // These are the counterparts of the refused tries, made with a raw session in the same
        // way. They show that the refusals come from the rules and not from a role that can do
        // nothing at all.
        Session ana(accountUri(kAna));
        QVERIFY2(ana.ok(), qPrintable(ana.error()));
        QCOMPARE(ana.run("SELECT \"ID\" FROM \"TBMsg\" ORDER BY \"ID\"").values,
                 (QStringList{QString::number(anaToBia_), QString::number(biaToAna_)}));
        QCOMPARE(ana.run("SELECT \"login\" FROM \"TbCad\" ORDER BY \"Cod\"").values,
                 (QStringList{kAna, kBia, kCid}));
        QCOMPARE(ana.run("SELECT korvana_login()").values, QStringList{kAna});
        // Neither "ID" nor "DATA" is given, as both belong to the server; RETURNING shows that ana
        // may read back what it filled in.
        const Session::Outcome sent = ana.run(
            "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") "
            "VALUES ('ana@x', 'cid@x', 'oi', 'corpo', 'N') RETURNING \"ID\", \"DATA\"");
        QCOMPARE(sent.rows, 1);
        // A body as long as the store takes, in characters of two bytes.
        QCOMPARE(ana.run("INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"MSG\") VALUES "
                         "('ana@x', 'cid@x', repeat('é', 524288)) RETURNING \"LIDA\"")
                     .values,
                 QStringList{"N"});
        QCOMPARE(
            ana.run(QString("UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"ID\" = %1").arg(biaToAna_))
                .rows,
            1);
        // The function answers 1 for the one message it deleted, where for a message of others
        // hostileTries expects no count above 0.
        QCOMPARE(ana.run(QString("SELECT korvana_apagar(%1)").arg(anaToBia_)).values,
                 QStringList{"1"});
        // The results are read again as the owner, whom ana's limits do not touch: the mark is
        // set, both messages to cid are there and the deleted one is really gone, not just hidden
        // from her.
        QCOMPARE(store_->count("TBMsg", QString("\"ID\" = %1 AND \"LIDA\" = 'S'").arg(biaToAna_)),
                 1);
        QCOMPARE(store_->count("TBMsg", "\"Usuario\" = 'ana@x' AND \"PARA\" = 'cid@x'"), 2);
        QCOMPARE(store_->count("TBMsg", QString("\"ID\" = %1").arg(anaToBia_)), 0);

        // The shared role registers an account: its role is made on the server side.
        Session shared(sharedUri());
        const QString hash = hashOf("nova");
        QCOMPARE(shared
                     .run(QString("INSERT INTO \"TbCad\" (\"Nome\", \"login\", \"senha\") "
                                  "VALUES ('Nova', 'nova@x', '%1') RETURNING \"Cod\", \"login\"")
                              .arg(hash))
                     .rows,
                 1);
        // The account was stored with an encoding and signs in with the plain password "nova", so
        // the role the server made must have the password the program works out from it.
        const std::unique_ptr<Store> copy = Store::forSetting(sharedUri());
        copy->open();
        QVERIFY(copy->signIn("nova@x", "nova"));
        // A plain password is never taken: no role could be made from it.
        QVERIFY(shared
                    .run("INSERT INTO \"TbCad\" (\"login\", \"senha\") VALUES ('plana@x', "
                         "'plana')")
                    .refused);
    }

    // A signed-in copy searching a view with no filter finds only its own messages: the server
    // keeps to them. What it sends now is found too.
    void searchFindsOwnMessagesOnly_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        // The subjects come back in the order the messages were sent. "enviada agora" is found by
        // its body, "de ana", which the test posts before it searches.
        QTest::newRow("a word of all") << "de" << QStringList{"de ana", "de bia", "enviada agora"};
        // The message the test sends goes to cid@x, yet the word "cid" does not find it: the
        // address of the recipient does not count as a match. The one body with that word is in
        // bia's message to cid.
        QTest::newRow("a word of bia's to cid") << "cid" << QStringList{};
        QTest::newRow("a subject of another") << "segredo" << QStringList{};
        QTest::newRow("sent now") << "agora" << QStringList{"enviada agora"};
    }

    void searchFindsOwnMessagesOnly() {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        const std::unique_ptr<Store> copy = Store::forSetting(sharedUri());
        copy->open();
        // The sign-in comes before the view is opened, because the shared role's session may not
        // read messages.
        QVERIFY(copy->signIn(kAna, "senha-ana@x"));
        TableView view(copy.get(), "TBMsg");
        view.open();
        view.append();
        view.field("Usuario").setAsString(kAna);
        view.field("PARA").setAsString(kCid);
        view.field("ASSUNTO").setAsString("enviada agora");
        view.field("MSG").setAsString("de ana");
        view.field("LIDA").setAsString("N");
        view.post();
        // The search takes effect with the next fetch, which asks the server again; so the message
        // posted above can be among the rows.
        view.setSearch(typed);
        view.fetch();
        QCOMPARE(columnOf(view, "ASSUNTO"), found);
        // The keys the server gives for the words are the account's own, asked directly too.
        QCOMPARE(copy->query("SELECT * FROM korvana_busca(?)", {typed}).size(), found.size());
    }

    // No identity may lock a table against the others' writes: only reading it is theirs on
    // the whole table (an account's UPDATE of LIDA alone does not let it lock the table).
    void tablesNotLocked_data() {
        QTest::addColumn<bool>("asShared");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("mode");
        // The last four modes conflict with the lock every INSERT, UPDATE and DELETE takes, so one
        // session holding them would stop everybody's writing. The first lets writes through but
        // holds up VACUUM and changes to the table's definition.
        for (const char* mode : {"SHARE UPDATE EXCLUSIVE", "SHARE", "SHARE ROW EXCLUSIVE",
                                 "EXCLUSIVE", "ACCESS EXCLUSIVE"}) {
            for (const char* table : {"TBMsg", "TbCad"}) {
                QTest::addRow("shared: %s %s", table, mode) << true << table << mode;
                QTest::addRow("ana: %s %s", table, mode) << false << table << mode;
            }
        }
    }
    void tablesNotLocked() {
        QFETCH(bool, asShared);
        QFETCH(QString, table);
        QFETCH(QString, mode);
        Session session(asShared ? sharedUri() : accountUri(kAna));
        // LOCK TABLE works only inside a transaction block. Without BEGIN it would be refused for
        // that reason, and the test would pass without having tried the right. NOWAIT keeps it
        // from hanging if something else holds the table.
        QVERIFY(!session.run("BEGIN").refused);
        QVERIFY(
            session.run(QString("LOCK TABLE \"%1\" IN %2 MODE NOWAIT").arg(table, mode)).refused);
        QVERIFY(!session.run("ROLLBACK").refused);
    }

    // The program deletes a signed-in account's own message through the store's function; a
    // row another session holds makes it wait a few seconds only, saying the store is busy.
    void deleteThroughTheStore() {
        const std::unique_ptr<Store> copy = Store::forSetting(sharedUri());
        copy->open();
        QVERIFY(copy->signIn(kBia, "senha-bia@x"));
        TableView view(copy.get(), "TBMsg");
        view.open();
        view.fetch();
        // bia is the sender or the recipient of all three messages, so she sees every one; ana
        // would see two.
        QCOMPARE(view.rowCount(), 3);
        Session ana(accountUri(kAna));
        // Let go by itself if the copy were to wait for it.
        QVERIFY(!ana.run("SET idle_in_transaction_session_timeout = '20s'").refused);
        QVERIFY(!ana.run("BEGIN").refused);
        // FOR UPDATE needs the right to update some column, and ana has it for "LIDA". It holds
        // the row until her transaction ends, which is what the copy's deletion then runs into.
        QCOMPARE(ana.run(QString("SELECT \"ID\" FROM \"TBMsg\" WHERE \"ID\" = %1 FOR UPDATE")
                             .arg(biaToAna_))
                     .rows,
                 1);
        QVERIFY(view.locate("ID", QString::number(biaToAna_)));
        // The copy gives up after 5 seconds, well before the 20 seconds after which the server
        // would end ana's session. If the limit in the store grows past that, the row is freed and
        // Busy no longer comes.
        const StoreFailure busy = failureOf([&] { view.deleteCurrent(); });
        QCOMPARE(busy, StoreError::Kind::Busy);
        QVERIFY2(busy.text.contains("está ocupado") && busy.text.contains("5 segundos"),
                 qPrintable(busy.text));
        QVERIFY(!ana.run("ROLLBACK").refused);
        QCOMPARE(store_->count("TBMsg", QString("\"ID\" = %1").arg(biaToAna_)), 1);
        // The same view goes on after the refusal, so a Busy answer must leave the copy's session
        // usable. Of the two messages deleted now, bia sent both; the one she received stays and
        // is the last one counted.
        QVERIFY(view.locate("ID", QString::number(biaToAna_)));
        view.deleteCurrent();
        QVERIFY(view.locate("ID", QString::number(biaToCid_)));
        view.deleteCurrent();
        QCOMPARE(store_->count("TBMsg"), 1);
        QCOMPARE(store_->count("TBMsg", QString("\"ID\" = %1").arg(anaToBia_)), 1);
    }

    // A role's defaults, which the shared role and each account may set on themselves, change
    // nothing a copy relies on: it registers, signs in, sends, marks read, deletes and
    // searches as before. check, as the owner, names them and how to remove them.
    void roleDefaultsUndone_data() {
        QTest::addColumn<bool>("onShared");  // else on ana's own role, set by ana
        QTest::addColumn<QString>("setting");
        // Each setting would break a different step if a copy took it over: a search path hides
        // the tables, read only stops the sending, 1 ms cuts statements short. Their names must be
        // the first word, since the test builds the RESET command from it.
        QTest::newRow("search path elsewhere") << true << "search_path = pg_catalog";
        QTest::newRow("search path nowhere") << true << "search_path = nenhum";
        QTest::newRow("read only") << true << "default_transaction_read_only = on";
        QTest::newRow("statement timeout") << true << "statement_timeout = '1ms'";
        QTest::newRow("lock timeout") << true << "lock_timeout = '1ms'";
        QTest::newRow("exit on error") << true << "exit_on_error = on";
        QTest::newRow("row rules off") << true << "row_security = off";
        QTest::newRow("serializable") << true << "default_transaction_isolation = serializable";
        // This parameter lets a scan of a GIN index return only some of the matches, at random. A
        // search would lose messages without any error, so only the count at the end could show
        // it.
        QTest::newRow("few search results") << true << "gin_fuzzy_search_limit = 1";
        QTest::newRow("time zone") << true << "TimeZone = 'Asia/Tokyo'";
        QTest::newRow("ana: read only") << false << "default_transaction_read_only = on";
        QTest::newRow("ana: row rules off") << false << "row_security = off";
        QTest::newRow("ana: statement timeout") << false << "statement_timeout = '1ms'";
        QTest::newRow("ana: search path") << false << "search_path = pg_catalog";
        // The group's name is known once init has made the store, so it is filled in by the test.
        // A session that began in the group's role would not be ana's own any more.
        QTest::newRow("ana: the group's role") << false << "role = {group}";
    }
    void roleDefaultsUndone() {
        QFETCH(bool, onShared);
        QFETCH(QString, setting);
        const QString role = onShared ? store_->roles().shared : roleOf(kAna);
        setting.replace("{group}", store_->roles().group());
        {
            // Defaults of a role take effect when a session begins. The change is therefore made,
            // and this session closed, before the copy opens its own.
            Session attacker(onShared ? sharedUri() : accountUri(kAna));
            QVERIFY(!attacker.run(QString("ALTER ROLE %1 SET %2").arg(role, setting)).refused);
        }
        const std::unique_ptr<Store> copy = Store::forSetting(sharedUri());
        copy->open();
        // The registration is done before the sign-in, while the session is still the shared
        // role's: an account's role may not add accounts. Only "login" is read back, as the shared
        // role has no right to "senha".
        TableView accounts(copy.get(), "TbCad");
        accounts.setReadColumns({"login"});  // as the registration window
        accounts.open();
        accounts.append();
        accounts.field("login").setAsString("eva@x");
        accounts.field("senha").setAsString(hashOf("e"));
        accounts.post();
        QVERIFY(copy->signIn(kAna, "senha-ana@x"));
        TableView view(copy.get(), "TBMsg");
        view.open();
        view.fetch();
        // ana's two of the three messages. With the row rules switched off the query would fail
        // instead of showing more, so a wrong setting would surface here.
        QCOMPARE(view.rowCount(), 2);
        QCOMPARE(view.field("DATA").value().toDateTime().timeSpec(), Qt::LocalTime);
        view.append();
        view.field("Usuario").setAsString(kAna);
        view.field("PARA").setAsString(kCid);
        view.field("ASSUNTO").setAsString("enviada");
        view.field("LIDA").setAsString("N");
        view.post();
        QVERIFY(view.locate("ID", QString::number(biaToAna_)));
        view.edit();
        view.field("LIDA").setAsString("S");
        view.post();
        QVERIFY(view.locate("ID", QString::number(anaToBia_)));
        view.deleteCurrent();
        // Of ana's messages, "de bia" is the one left with the word: "de ana" has just been
        // deleted, and "enviada" does not contain "de" as a word. Hence the one row.
        view.setSearch("de");
        view.fetch();
        QCOMPARE(view.rowCount(), 1);
        QCOMPARE(store_->count("TBMsg", "\"ASSUNTO\" = 'enviada'"), 1);
        QCOMPARE(store_->count("TBMsg", QString("\"ID\" = %1 AND \"LIDA\" = 'S'").arg(biaToAna_)),
                 1);
        QCOMPARE(store_->count("TBMsg", QString("\"ID\" = %1").arg(anaToBia_)), 0);
        QCOMPARE(store_->count("TbCad", "\"login\" = 'eva@x'"), 1);
        // check, as the owner, names it.
        const QString problems =
            StoreAdministration::forSetting(store_->path())->check().join('\n');
        // The name of the setting is the text up to the first space, so "lock_timeout = '1ms'" is
        // expected as RESET lock_timeout. The command is part of the answer so that the owner can
        // run it as it stands.
        QVERIFY2(
            problems.contains(QString("O papel %1 tem a configuração").arg(role)) &&
                problems.contains(
                    QString("ALTER ROLE \"%1\" RESET %2").arg(role, setting.section(' ', 0, 0))),
            qPrintable(problems));
    }

    // A body over the store's limit is refused in words, and nothing is sent.
    void bodyOverTheLimitTold() {
        const std::unique_ptr<Store> copy = Store::forSetting(sharedUri());
        copy->open();
        QVERIFY(copy->signIn(kAna, "senha-ana@x"));
        TableView view(copy.get(), "TBMsg");
        view.open();
        view.append();
        view.field("Usuario").setAsString(kAna);
        view.field("PARA").setAsString(kCid);
        // Each x is one byte in UTF-8, so the number of characters is the number of bytes and this
        // body is one over the limit. The three messages counted at the end are those of init.
        view.field("MSG").setAsString(QString(ServerSchema::kBodyLimitBytes + 1, 'x'));
        view.field("LIDA").setAsString("N");
        const StoreFailure failure = failureOf([&] { view.post(); });
        const QString& error = failure.text;
        QCOMPARE(failure, StoreError::Kind::Invalid);
        QVERIFY2(error.contains("grande demais") && error.contains("1024 KiB"), qPrintable(error));
        QCOMPARE(store_->count("TBMsg"), 3);
    }

    // The sign-in through the store: the server checks the password.
    void signIn_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << kAna << "senha-ana@x" << true;
        // This is bia's real password, so it must not be enough that some account has it.
        QTest::newRow("wrong") << kAna << "senha-bia@x" << false;
        QTest::newRow("empty") << kAna << "" << false;
        QTest::newRow("unknown login") << "zeca@x"
                                       << "senha-ana@x" << false;
    }

    void signIn() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        const std::unique_ptr<Store> copy = Store::forSetting(sharedUri());
        copy->open();
        // After a refused sign-in signedIn is empty, as it was before. Where another account was
        // signed in already, it stays so: copiedFileSignsEveryoneIn shows that case.
        QCOMPARE(copy->signIn(login, password), accepted);
        QCOMPARE(copy->signedIn(), accepted ? login : QString());
        if (accepted) {
            QCOMPARE(copy->scalar("SELECT count(*) FROM \"TBMsg\"").toInt(), 2);
        } else {
            // Still the shared role's session: it reads no message.
            QCOMPARE(failureOf([&] { copy->scalar("SELECT count(*) FROM \"TBMsg\""); }),
                     StoreError::Kind::Refused);
        }
        // Signing out must bring back the shared role's session even after a sign-in that worked.
        // The last line shows the session is alive and not merely closed: it still counts the
        // three accounts.
        copy->signOut();
        QVERIFY(copy->signedIn().isEmpty());
        QCOMPARE(failureOf([&] { copy->scalar("SELECT count(*) FROM \"TBMsg\""); }),
                 StoreError::Kind::Refused);
        QCOMPARE(copy->scalar("SELECT count(*) FROM \"TbCad\"").toInt(), 3);
    }

    // The encoding computed from the salt is the one libsodium wrote.
    void encodingFromSetting() {
        const QString stored = hash_.value(kAna);
        const QString setting = PasswordHash::settingOf(stored);
        // The setting is all of the encoding up to and including the '$' before the hash, salt
        // included. With it and the password the whole encoding can be computed again, which is
        // how a plain password leads to the one stored.
        QVERIFY(stored.startsWith(setting) && setting.endsWith('$'));
        QCOMPARE(PasswordHash::hashWithSetting("senha-ana@x", setting), stored);
        QVERIFY(PasswordHash::hashWithSetting("outra", setting) != stored);
        // A setting with four lanes gives an empty result instead of a computed one, and so does
        // text that is no encoding at all. Callers have to take empty for a refusal.
        QVERIFY(
            PasswordHash::hashWithSetting("x", "$argon2id$v=19$m=65536,t=2,p=4$c2FsdA$").isEmpty());
        QVERIFY(PasswordHash::settingOf("plana").isEmpty());
    }

    // Nobody hears who writes to whom: the shared role and ana, listening on every channel they
    // know, hear nothing of a message between bia and cid, which cid hears without a login.
    void noticesOnlyToThoseConcerned() {
        // Each account can ask for its own channel only: korvana_canal takes no argument and
        // answers for whoever is signed in.
        Session shared(sharedUri()), ana(accountUri(kAna)), cid(accountUri(kCid));
        const QString anaChannel = ana.run("SELECT korvana_canal()").values.value(0);
        const QString cidChannel = cid.run("SELECT korvana_canal()").values.value(0);
        QVERIFY(!anaChannel.isEmpty() && !cidChannel.isEmpty() && anaChannel != cidChannel);
        // Random, not made from anything another account knows.
        QVERIFY2(QRegularExpression("^korvana_[0-9a-f]{32}$").match(anaChannel).hasMatch(),
                 qPrintable(anaChannel));
        // LISTEN needs no right in PostgreSQL, so any role may listen on any name. What keeps
        // notices private is that they go to channels whose names the others cannot guess.
        for (Session* s : {&shared, &ana}) {
            QVERIFY(!s->run("LISTEN korvana").refused);
            QVERIFY(!s->run("LISTEN " + Schema::quoteIdentifier(anaChannel)).refused);
        }
        // All three listen before the message is written, since a notice reaches only sessions
        // already listening when it is sent.
        QVERIFY(!cid.run("LISTEN " + Schema::quoteIdentifier(cidChannel)).refused);
        store_->addMessage(kBia, kCid, "outro segredo", "");
        const QStringList heard = cid.notices(5000);
        // One message to cid makes one notice on cid's channel. Its payload is checked for the
        // logins of both sides.
        QCOMPARE(heard.size(), 1);
        QVERIFY2(!heard[0].contains("bia") && !heard[0].contains("cid@"), qPrintable(heard[0]));
        // The value is a pair, null first because the row is new, and true in place of the login.
        // JSON may be written with or without spaces, so several spellings are accepted.
        QVERIFY(heard[0].contains("\"PARA\" : [null, true]") ||
                heard[0].contains("\"PARA\":[null,true]") || heard[0].contains("[null, true]"));
        // cid has already heard the message, so a notice for the others would have been sent as
        // well; 300 ms is left for it to arrive. That time has passed for ana too, and 0 is enough
        // for her.
        QCOMPARE(shared.notices(300), QStringList());
        QCOMPARE(ana.notices(0), QStringList());
        // An account's change is heard by all, and carries only what all may read.
        store_->addAccount("dan@x", hashOf("d"));
        QVERIFY(shared.notices(5000).value(0).contains("dan@x"));
        QVERIFY(ana.notices(5000).value(0).contains("dan@x"));
    }

    // A signed-in copy learns from its notices which of its lists a change concerns, though
    // they carry no login.
    void signedInCopyTellsItsLists_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("novas");     // Para='ana@x' And Lida='N'
        QTest::addColumn<bool>("enviadas");  // Usuario='ana@x'
        QTest::newRow("to ana") << kBia << kAna << true << false;
        QTest::newRow("from ana") << kAna << kCid << false << true;
        // One message can concern both lists: ana is its recipient and its sender, so neither
        // answer may exclude the other.
        QTest::newRow("to herself") << kAna << kAna << true << true;
        QTest::newRow("between others") << kBia << kCid << false << false;
    }

    void signedInCopyTellsItsLists() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, novas);
        QFETCH(bool, enviadas);
        const std::unique_ptr<Store> copy = Store::forSetting(sharedUri());
        copy->open();
        QVERIFY(copy->signIn(kAna, "senha-ana@x"));
        const TableDef& msg = Schema::tbMsg();
        // The filters are written as the lists have them, with "Para" and "Lida" in another case
        // than the columns and no space before And, and must be understood all the same.
        const QVector<FilterCondition> novasFilter = Filter::parse("Para='ana@x'And Lida='N'", msg);
        const QVector<FilterCondition> enviadasFilter = Filter::parse("Usuario='ana@x'", msg);
        // The marks are taken before the message is written, as the question is what has changed
        // since. Each list has one of its own, so asking about the first cannot affect the answer
        // for the second.
        quint64 novasMark = copy->changeMark(), enviadasMark = novasMark;
        const quint64 before = novasMark;
        store_->addMessage(from, to, "aviso", "");
        // The owner's write is told to ana's channel only when it is hers.
        QCOMPARE(copy->waitForNotice(novas || enviadas ? 5000 : 300), novas || enviadas);
        QCOMPARE(bool(copy->changedSince(novasMark, msg, novasFilter)), novas);
        QCOMPARE(bool(copy->changedSince(enviadasMark, msg, enviadasFilter)), enviadas);
        // When the change concerns others nothing may reach the copy at all: an unmoved mark shows
        // that it was not told, rather than told and then filtered.
        if (!novas && !enviadas) QCOMPARE(copy->changeMark(), before);
    }

    // A file store copied to a server: every account signs in with its old password, plain
    // ones included.
    void copiedFileSignsEveryoneIn() {
        QTemporaryDir dir;
        const QString file = dir.filePath("velho.db");
        StoreAdministration::forSetting(file)->create();
        {
            // The block closes the file store before copyStore opens the file.
            const std::unique_ptr<Store> f = Store::forSetting(file);
            f->open();
            f->write([&] {
                // A file store accepts the plain '1234', which the server's table refuses. After
                // the copy the account must still sign in with it, so copying has to put an
                // encoding in its place.
                f->execute("INSERT INTO \"TbCad\" (\"login\", \"senha\") VALUES (?, ?), (?, ?)",
                           {"plana@x", "1234", "hash@x", hashOf("abcd")});
                f->execute(
                    "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"LIDA\") VALUES "
                    "('plana@x', 'hash@x', 'N')");
            });
        }
        TempStore server;
        copyStore(file, server.path());
        QCOMPARE(StoreAdministration::forSetting(server.path())->check(), QStringList());
        const std::unique_ptr<Store> copy = Store::forSetting(server.programPath());
        copy->open();
        QVERIFY(copy->signIn("plana@x", "1234"));
        QCOMPARE(copy->scalar("SELECT count(*) FROM \"TBMsg\"").toInt(), 1);
        QVERIFY(copy->signIn("hash@x", "abcd"));
        // A refused sign-in leaves the copy as it was: the account signed in before, hash@x, is
        // still the one. "abcd" is that account's password, not plana's.
        QVERIFY(!copy->signIn("plana@x", "abcd"));
        QCOMPARE(copy->signedIn(), QString("hash@x"));
    }

    // A store made before accounts had roles: check says so, upgrade gives them roles, and
    // then every account signs in with its old password and the shared role reads no message.
    void oldStoreUpgraded() {
        TempStore holder;
        const QString uri = holder.createDatabase();
        const QString database = uri.section('/', 3).section('?', 0, 0);
        const ServerRoles roles = TempStore::rolesOf(database);
        {
            Session owner(uri);
            // The database holds only the first version's tables, so upgrade has to go through
            // everything added since.
            for (const QString& sql : firstVersionStatements()) QVERIFY(!owner.run(sql).refused);
            // As an office set up the copies' role for such a store.
            QVERIFY(!owner
                         .run(QString("GRANT SELECT, INSERT, UPDATE, DELETE ON \"TbCad\", "
                                      "\"TBMsg\" TO %1")
                                  .arg(roles.shared))
                         .refused);
            QVERIFY(!owner
                         .run(QString("INSERT INTO \"TbCad\" (\"login\", \"senha\") VALUES "
                                      "('plana@x', '1234'), ('hash@x', '%1')")
                                  .arg(hashOf("abcd")))
                         .refused);
            QVERIFY(!owner
                         .run("INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"LIDA\") "
                              "VALUES ('plana@x', 'hash@x', 'N')")
                         .refused);
        }
        const QString sharedUri = TempStore::uriAs(uri, roles.shared, TempStore::sharedPassword());
        QVERIFY(StoreAdministration::forSetting(uri)->check().join('\n').contains(
            "korvana-store upgrade"));
        // The first run must bring the store to where check finds nothing, and the second must
        // find nothing to do, since an owner may well run the command again.
        StoreAdministration::forSetting(uri)->upgrade(roles);
        QCOMPARE(StoreAdministration::forSetting(uri)->check(), QStringList());
        StoreAdministration::forSetting(uri)->upgrade(roles);  // once more changes nothing
        QCOMPARE(StoreAdministration::forSetting(uri)->check(), QStringList());

        Session shared(sharedUri);
        // The shared role was given SELECT on both tables above, as such an office had it. These
        // refusals show that upgrade takes old rights back and does not just add new ones.
        QVERIFY(shared.run("SELECT * FROM \"TBMsg\"").refused);
        QVERIFY(shared.run("SELECT \"senha\" FROM \"TbCad\"").refused);
        const std::unique_ptr<Store> copy = Store::forSetting(sharedUri);
        copy->open();
        QVERIFY(copy->signIn("plana@x", "1234"));
        QCOMPARE(copy->scalar("SELECT count(*) FROM \"TBMsg\"").toInt(), 1);
        QVERIFY(copy->signIn("hash@x", "abcd"));
        QCOMPARE(copy->scalar("SELECT count(*) FROM \"TBMsg\"").toInt(), 1);

        // check names what an owner's hand undid.
        Session owner(uri);
        // Three things are undone, each of another kind: the owner being bound by the row rules, a
        // right the shared role must not have, and one of the rules itself. check must name all
        // three in one run.
        QVERIFY(!owner.run("ALTER TABLE \"TBMsg\" NO FORCE ROW LEVEL SECURITY").refused);
        QVERIFY(!owner.run(QString("GRANT SELECT ON \"TBMsg\" TO %1").arg(roles.shared)).refused);
        QVERIFY(!owner.run("DROP POLICY \"PlTBMsgEnviar\" ON \"TBMsg\"").refused);
        const QString problems = StoreAdministration::forSetting(uri)->check().join('\n');
        QVERIFY2(problems.contains("segurança por linha"), qPrintable(problems));
        QVERIFY2(problems.contains("PlTBMsgEnviar"), qPrintable(problems));
        QVERIFY2(problems.contains(roles.shared + " tem o direito SELECT"), qPrintable(problems));
    }

    // An owner without CREATEROLE, as the previous release's README made one: init names the
    // right with the command that gives it before making anything, and makes the store once it
    // is given.
    void initNamesTheOwnersMissingRight() {
        TempStore holder;
        // The owner here is an ordinary role with the password "dono" and not the superuser other
        // tests use, so the missing right can matter.
        const auto [uri, database, roles, owner] = holder.createOwnedDatabase();
        const QString ownerUri = TempStore::uriAs(uri, owner, "dono");
        const QString createRole = QString("ALTER ROLE %1 CREATEROLE").arg(owner);
        const StoreFailure refused =
            failureOf([&] { StoreAdministration::forSetting(ownerUri)->create(roles); });
        QCOMPARE(refused, StoreError::Kind::Refused);
        // The whole text is compared, the command included, so a change of wording in the store
        // has to be made here too. The same holds for the messages in previousReleaseUpgraded.
        QCOMPARE(refused.text,
                 QString("Não foi possível criar o banco de mensagens: o usuário %1 não tem o "
                         "direito CREATEROLE, com que cria o grupo das contas e o papel de cada "
                         "conta: o superusuário do servidor o dá com %2. Dê cada direito e "
                         "execute o comando de novo; nada foi mudado")
                     .arg(owner, createRole));
        // Counting both the tables and the group shows that the refusal came before the first
        // statement that makes something.
        Session s(ownerUri);
        QCOMPARE(s.run("SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                       "current_schema()")
                     .values,
                 QStringList{"0"});
        QCOMPARE(
            s.run(QString("SELECT count(*) FROM pg_roles WHERE rolname = '%1'").arg(roles.group()))
                .values,
            QStringList{"0"});

        // The command run is the very one the message gave, so the test also proves that following
        // it is enough.
        TempStore::administer(createRole);
        StoreAdministration::forSetting(ownerUri)->create(roles);
        QCOMPARE(StoreAdministration::forSetting(ownerUri)->check(), QStringList());
    }

    // An office set up by the previous release's README: its owner without CREATEROLE, only the
    // copies' role allowed to connect (so not the accounts' group upgrade makes), the former
    // lists' indexes. upgrade names each right missing with the command that gives it and
    // changes nothing; after those commands it succeeds, check finds the store in order, every
    // account signs in with its old password and every row is kept. A group that loses CONNECT
    // later is named at sign-in, with the right.
    void previousReleaseUpgraded() {
        TempStore holder;
        const auto [uri, database, roles, owner] = holder.createOwnedDatabase();
        // PostgreSQL gives CONNECT on a new database to PUBLIC, that is to every role. Unless it
        // is taken away, the group would have it unasked and the missing right could not be seen.
        TempStore::administer(QString("REVOKE ALL ON DATABASE %1 FROM PUBLIC").arg(database));
        TempStore::administer(
            QString("GRANT CONNECT ON DATABASE %1 TO %2").arg(database, roles.shared));
        const QString ownerUri = TempStore::uriAs(uri, owner, "dono");
        // The lists follow one another in a fixed order: two accounts, two messages, then the
        // indexes and the roles. The code further down takes the messages by position, so a new
        // list belongs at the end.
        const auto contents = [&] {
            Session s(ownerUri);
            return s.run("SELECT \"login\" || ' ' || \"senha\" FROM \"TbCad\" ORDER BY 1").values +
                   s.run(
                        "SELECT concat_ws(' ', \"ID\", \"Usuario\", \"PARA\", \"ASSUNTO\", "
                        "\"MSG\", \"LIDA\", \"DATA\") FROM \"TBMsg\" ORDER BY \"ID\"")
                       .values +
                   s.run(
                        "SELECT tablename || ' ' || indexname FROM pg_indexes WHERE schemaname = "
                        "'public' ORDER BY 1, 2")
                       .values +
                   s.run(QString("SELECT rolname FROM pg_roles WHERE starts_with(rolname, '%1') "
                                 "ORDER BY 1")
                             .arg(roles.prefix))
                       .values;
        };
        {
            Session s(ownerUri);
            QVERIFY2(s.ok(), qPrintable(s.error()));
            for (const QString& sql : firstVersionStatements()) {
                // The first version's indexes are left out and the two former ones made in their
                // place, to get the tables as that release left them.
                if (!sql.startsWith("CREATE INDEX")) QVERIFY(!s.run(sql).refused);
            }
            for (const char* sql :
                 {"CREATE INDEX \"IxTBMsgParaLida\" ON \"TBMsg\" (\"PARA\", \"LIDA\", \"ID\", "
                  "\"DATA\")",
                  "CREATE INDEX \"IxTBMsgUsuario\" ON \"TBMsg\" (\"Usuario\", \"ID\", \"LIDA\", "
                  "\"DATA\")"})
                QVERIFY(!s.run(sql).refused);
            for (const QString& sql :
                 {QString("GRANT USAGE ON SCHEMA public TO %1").arg(roles.shared),
                  QString("GRANT SELECT, INSERT, UPDATE, DELETE ON \"TbCad\", \"TBMsg\" TO %1")
                      .arg(roles.shared),
                  QString("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO %1").arg(roles.shared),
                  QString("INSERT INTO \"TbCad\" (\"login\", \"senha\") VALUES ('plana@x', "
                          "'1234'), ('hash@x', '%1')")
                      .arg(hashOf("abcd")),
                  QString("INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", "
                          "\"LIDA\") VALUES ('plana@x', 'hash@x', 'oi', 'texto', 'N'), "
                          "('hash@x', 'plana@x', 're', 'resposta', 'S')")})
                QVERIFY(!s.run(sql).refused);
        }
        const QStringList before = contents();

        const QString refused =
            errorOf([&] { StoreAdministration::forSetting(ownerUri)->upgrade(roles); });
        const QString createRole = QString("ALTER ROLE %1 CREATEROLE").arg(owner);
        const QString makeGroup = QString("CREATE ROLE %1 NOLOGIN").arg(roles.group());
        const QString connect =
            QString("GRANT CONNECT ON DATABASE %1 TO %2").arg(database, roles.group());
        QCOMPARE(refused,
                 QString("Não foi possível atualizar o banco de mensagens: o usuário %1 não tem o "
                         "direito CREATEROLE, com que cria o grupo das contas e o papel de cada "
                         "conta: o superusuário do servidor o dá com %2; o grupo das contas %3 "
                         "não teria o direito CONNECT no banco de dados %4, e nenhuma conta "
                         "entraria: o superusuário do servidor cria o grupo e o dá com %5 e %6. "
                         "Dê cada direito e execute o comando de novo; nada foi mudado")
                     .arg(owner, createRole, roles.group(), database, makeGroup, connect));
        // Accounts, messages, indexes and roles are all as before, so the refusal came before any
        // change.
        QCOMPARE(contents(), before);

        // The owner's right alone: the group's is still named, now that it exists.
        TempStore::administer(createRole);
        // The superuser makes the group this time, and upgrade has to accept one that exists. With
        // CREATEROLE given, only the CONNECT right is still missing, and the message says so in
        // other words than when there was no group.
        TempStore::administer(makeGroup);
        QCOMPARE(errorOf([&] { StoreAdministration::forSetting(ownerUri)->upgrade(roles); }),
                 QString("Não foi possível atualizar o banco de mensagens: o grupo das contas %1 "
                         "não tem o direito CONNECT no banco de dados %2, e nenhuma conta "
                         "entraria: o dono do banco de dados o dá com %3. Dê cada direito e "
                         "execute o comando de novo; nada foi mudado")
                     .arg(roles.group(), database, connect));
        TempStore::administer(connect);

        StoreAdministration::forSetting(ownerUri)->upgrade(roles);
        QCOMPARE(StoreAdministration::forSetting(ownerUri)->check(), QStringList());
        {
            // mid(2, 2) skips the two accounts and takes the two messages. Of the accounts only
            // the logins are compared, since the plain '1234' cannot stay as it was under the rule
            // for passwords.
            Session s(ownerUri);
            QCOMPARE(s.run("SELECT concat_ws(' ', \"ID\", \"Usuario\", \"PARA\", \"ASSUNTO\", "
                           "\"MSG\", \"LIDA\", \"DATA\") FROM \"TBMsg\" ORDER BY \"ID\"")
                         .values,
                     before.mid(2, 2));
            QCOMPARE(s.run("SELECT \"login\" FROM \"TbCad\" ORDER BY 1").values,
                     (QStringList{"hash@x", "plana@x"}));
        }
        const QString sharedUri = TempStore::uriAs(uri, roles.shared, TempStore::sharedPassword());
        const std::unique_ptr<Store> copy = Store::forSetting(sharedUri);
        copy->open();
        for (const auto& [login, password] :
             {std::pair{"plana@x", "1234"}, std::pair{"hash@x", "abcd"}}) {
            QVERIFY2(copy->signIn(login, password), login);
            // Each of the two accounts sent the other one message, so both see two.
            QCOMPARE(copy->scalar("SELECT count(*) FROM \"TBMsg\"").toInt(), 2);
        }
        copy->signOut();

        // CONNECT is checked only when a connection is made, so it is the next sign-in, with its
        // new session, that meets the missing right.
        TempStore::administer(
            QString("REVOKE CONNECT ON DATABASE %1 FROM %2").arg(database, roles.group()));
        const QString signInRefused = errorOf([&] { copy->signIn("hash@x", "abcd"); });
        // The text is checked up to "_u" and no further, so the test does not depend on the
        // account's number.
        QVERIFY2(signInRefused.contains(
                     QString("falta ao grupo das contas %1 o direito CONNECT no banco de dados "
                             "%2, com que a conta (papel %3_u")
                         .arg(roles.group(), database, roles.prefix)),
                 qPrintable(signInRefused));
        QVERIFY2(signInRefused.contains("GRANT CONNECT ON DATABASE " + database + " TO " +
                                        roles.group()),
                 qPrintable(signInRefused));
    }

    // An account deleted by hand leaves its role, which still signs in; a role dropped by hand
    // leaves an account nobody signs in as: check names both.
    void rolesAndAccountsApart() {
        // The store starts in order, so both problems found later come from the two statements
        // that follow.
        QCOMPARE(StoreAdministration::forSetting(store_->path())->check(), QStringList());
        Session owner(store_->path());
        QVERIFY(!owner.run("DELETE FROM \"TbCad\" WHERE \"login\" = 'cid@x'").refused);
        QVERIFY(!owner.run("DROP ROLE " + Schema::quoteIdentifier(roleOf(kBia))).refused);
        // Deleting the account's row does not touch the role, and the server lets it in as before.
        // That is why check has to tell the owner about it.
        QVERIFY(Session(accountUri(kCid)).ok());
        const QStringList problems = StoreAdministration::forSetting(store_->path())->check();
        // The full list is compared: exactly these two problems, accounts without a role before
        // roles without an account.
        QCOMPARE(problems,
                 (QStringList{QString("A conta bia@x não tem um papel do grupo %1 no servidor")
                                  .arg(store_->roles().group()),
                              QString("O papel %1 do servidor não é de nenhuma conta do banco, e "
                                      "ainda entra no servidor: o administrador o remove com "
                                      "DROP ROLE \"%1\"")
                                  .arg(roleOf(kCid))}));
    }

    // A login whose role name is a server role that is no account is refused, in words.
    void registrationRefusedOnRoleCollision() {
        // cid was registered last, so the next account will get the number after cid's. The role
        // is made under that name beforehand, outside the store.
        const qint64 next = key_.value(kCid) + 1;
        Session owner(store_->path());
        const QString taken = store_->roles().prefix + "_u" + QString::number(next);
        QVERIFY(!owner.run("CREATE ROLE " + taken).refused);
        const StoreFailure failure = failureOf([&] { store_->addAccount("eva@x", hashOf("e")); });
        QCOMPARE(failure, StoreError::Kind::Invalid);
        QVERIFY2(failure.text.contains("já tem um usuário " + taken), qPrintable(failure.text));
        // The account must not stay behind without a role of its own, so the refusal has to undo
        // the row as well.
        QCOMPARE(store_->count("TbCad", "\"login\" = 'eva@x'"), 0);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TstStoreAccess)
#include "tst_store_access.moc"
