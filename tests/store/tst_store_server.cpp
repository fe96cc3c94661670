// What only a server store does: one session per running copy, a tick that sends nothing to the
// server unless a notice concerns a list, a write whose answer was lost, a full server; moving an
// office's store between a file and a server with korvana-store, and the tool's commands on a
// server URI. Runs over the test server only.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "CutSession.h"
#include "ErrorOf.h"
#include "TempStore.h"
#include "ViewColumn.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreCopy.h"
#include "store/TableView.h"
#include "store/server/ServerSchema.h"
#include "store/server/ServerStore.h"

using namespace korvana;

namespace {

struct Run {
    int code = -1;
    QString out, err;
};

Run tool(const QStringList& args, const QString& workDir = QString(),
         const QString& storeSetting = QString()) {
    QProcess p;
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!storeSetting.isEmpty()) env.insert("KORVANA_STORE", storeSetting);
    p.setProcessEnvironment(env);
    p.start(KORVANA_STORE_TOOL, args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Every row of both tables as text, in key order: what a copy must keep.
QStringList dump(const QString& setting) {
    const std::unique_ptr<Store> c = Store::forSetting(setting);
    c->open();
    QStringList out;
    for (const TableDef* t : Schema::tables()) {
        TableView v(c.get(), t->name);
        v.open();
        v.fetch();
        for (int r = 0; r < v.rowCount(); ++r) {
            QStringList cells;
            for (int col = 0; col < t->columns.size(); ++col) {
                const QVariant value = v.value(r, col);
                cells << (value.isNull() ? QString("<null>")
                          : value.typeId() == QMetaType::QDateTime
                              ? value.toDateTime().toUTC().toString(Qt::ISODate)
                              : value.toString());
            }
            out << t->name + ": " + cells.join(" | ");
        }
    }
    return out;
}

// A file store with accounts and a few thousand messages: quotes, accents, emoji, empty and
// missing values, both LIDA values, dates of birth and yes/no values, and gaps in the keys.
void fill(Store& c, int messages) {
    c.write([&] {
        for (int i = 0; i < 30; ++i) {
            c.execute(
                "INSERT INTO \"TbCad\" (\"Nome\", \"DtNasc\", \"login\", \"senha\", \"End\", "
                "\"CEP\", \"Conf\") VALUES (?, ?, ?, ?, ?, ?, ?)",
                {QString::fromUtf8("José D'Ávila nº %1 🙂").arg(i),
                 i % 3 ? QVariant(QString("19%1-05-20").arg(50 + i)) : QVariant(),
                 QString("u%1'x@lindqor.com.br").arg(i),
                 // As libsodium writes one: a 16-byte salt and a 32-byte hash.
                 QString("$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0c2Fs%1$"
                         "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc%1")
                     .arg(i, 2, 10, QChar('0')),
                 i % 2 ? QString::fromUtf8("Rua São João, 1") : QString(), "12345-678",
                 qint64(i % 2)});
        }
        for (int i = 1; i <= messages; ++i) {
            c.execute(
                "INSERT INTO \"TBMsg\" (\"ID\", \"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", "
                "\"LIDA\", \"DATA\") VALUES (?, ?, ?, ?, ?, ?, ?)",
                {qint64(i * 2),  // gaps: keys are kept, not renumbered
                 QString("u%1'x@lindqor.com.br").arg(i % 30),
                 QString("u%1'x@lindqor.com.br").arg((i + 7) % 30),
                 QString::fromUtf8("Reunião \"%1\" — ação ''já''").arg(i),
                 i % 50 ? QVariant(QString::fromUtf8("Olá!\nLinha 2 ✓ %1").arg(i)) : QVariant(),
                 i % 4 ? "N" : "S",
                 QString("2024-%1-15 %2:30:00")
                     .arg(1 + i % 12, 2, 10, QChar('0'))
                     .arg(i % 24, 2, 10, QChar('0'))});
        }
    });
}

std::unique_ptr<Store> opened(const QString& setting) {
    std::unique_ptr<Store> store = Store::forSetting(setting);
    store->open();
    return store;
}

// The three lists of a mailbox, read once.
std::vector<std::unique_ptr<TableView>> mailboxLists(Store& store, const QString& login) {
    std::vector<std::unique_ptr<TableView>> lists;
    for (const QString& filter :
         {"Usuario=" + Filter::quoted(login), "Para=" + Filter::quoted(login) + "And Lida='N'",
          "Para=" + Filter::quoted(login) + "And Lida='S'"}) {
        lists.push_back(std::make_unique<TableView>(&store, "TBMsg"));
        lists.back()->setFilter(filter);
        lists.back()->setFiltered(true);
        lists.back()->open();
        lists.back()->fetch();
    }
    return lists;
}

// The subjects of the messages store finds for what was typed, in key order.
QStringList found(Store& store, const QString& typed) {
    TableView view(&store, "TBMsg");
    view.open();
    view.setSearch(typed);
    view.fetch();
    return columnOf(view, "ASSUNTO");
}

// The account ana@x, whose login role is no superuser (limits apply to it), with the rights the
// store gives an account and no more; dropped with the store's database.
class Role {
public:
    explicit Role(TempStore& store) : store_(store) {
        const qint64 key = store_.addAccount("ana@x", PasswordHash::hash("segredo"));
        name_ = store_.roles().prefix + "_u" + QString::number(key);
    }
    QString name() const { return name_; }
    // The store's URI, as the copies are set to it.
    QString uri() const { return store_.programPath(); }
    // A copy opened and signed in as the account.
    std::unique_ptr<Store> signedIn() const {
        std::unique_ptr<Store> copy = Store::forSetting(uri());
        copy->open();
        if (!copy->signIn("ana@x", "segredo")) throw StoreError("ana@x was refused");
        return copy;
    }

private:
    TempStore& store_;
    QString name_;
};

}  // namespace

class TstStoreServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(!TempStore::serverUri().isEmpty(), "KORVANA_TEST_STORE"); }

    // The three lists of a mailbox, ticked while other copies write for other users: the
    // program's session sends the server nothing; a write for the user is read at the next tick.
    void tickSendsNothingUnlessConcerned() {
        TempStore store;
        store.addMessage("bia@x", "ana@x", "antes", "");
        const std::unique_ptr<Store> c = opened(store.path());
        const auto lists = mailboxLists(*c, "ana@x");
        const QVariant backend = c->scalar("SELECT pg_backend_pid()");
        QVERIFY(backend.isValid());
        // What the server last received from the program's session, and when.
        auto lastStatement = [&] {
            const QVector<korvana::StoreRow> rows = store.other().query(
                "SELECT query_start, query FROM pg_stat_activity WHERE pid = ?", {backend});
            return rows.isEmpty() ? QString() : rows[0][0].toString() + rows[0][1].toString();
        };
        auto tick = [&] {
            for (auto& v : lists) v->refresh();
        };
        tick();
        const QString before = lastStatement();
        for (int i = 0; i < 5; ++i) {
            store.addMessage("bia@x", "eva@x", QString("de outro %1").arg(i), "");
            TempStore::awaitNotice(*c);
            tick();
        }
        QCOMPARE(lastStatement(), before);
        QCOMPARE(lists[1]->rowCount(), 1);

        store.addMessage("bia@x", "ana@x", "para ana", "");
        TempStore::awaitNotice(*c);
        tick();
        QVERIFY(lastStatement() != before);
        QCOMPARE(lists[1]->rowCount(), 2);
        QCOMPARE(lists[0]->rowCount(), 0);
    }

    // A running copy holds one session to the server, which also hears the other copies'
    // changes: a server takes as many copies as its connection limit.
    void oneSessionPerCopy() {
        TempStore store;
        const std::unique_ptr<Store> copy = opened(store.path());
        const auto lists = mailboxLists(*copy, "ana@x");
        for (auto& v : lists) v->refresh();
        // Every client session on the store's database but the other copy's own.
        const QString sessions =
            "SELECT application_name FROM pg_stat_activity WHERE datname = current_database() "
            "AND backend_type = 'client backend' AND pid <> pg_backend_pid()";
        const auto names = [&] {
            QStringList out;
            for (const StoreRow& row : store.other().query(sessions)) out << row[0].toString();
            return out;
        };
        QCOMPARE(names(), QStringList{"korvana"});

        store.addMessage("bia@x", "ana@x", "nova", "");
        TempStore::awaitNotice(*copy);
        for (auto& v : lists) v->refresh();
        QCOMPARE(lists[1]->rowCount(), 1);
        QCOMPARE(names(), QStringList{"korvana"});
    }

    // A server's text cannot hold U+0000: a file and a server keep U+FFFD in its place alike,
    // and a copy from one to the other and back gives the same text back.
    void nulInTextIsKeptAlike() {
        QTemporaryDir dir;
        TempStore server;
        const QString file = dir.filePath("nul.db");
        StoreAdministration::forSetting(file)->create();
        const QChar nul(u'\0'), kept(u'\uFFFD');
        const QString subject = QString("antes") + nul + "depois";
        const QString body = nul + QString("linha 1\n") + nul + nul + "fim" + nul;
        const QString keptSubject = QString("antes") + kept + "depois";
        const QString keptBody = kept + QString("linha 1\n") + kept + kept + "fim" + kept;
        for (const QString& setting : {file, server.path()}) {
            const std::unique_ptr<Store> store = opened(setting);
            TableView sent(store.get(), "TBMsg");
            sent.open();
            sent.append();
            sent.field("Usuario").setAsString("ana@x");
            sent.field("PARA").setAsString("bia@x");
            sent.field("ASSUNTO").setAsString(subject);
            sent.field("MSG").setAsString(body);
            sent.field("LIDA").setAsString("N");
            sent.field("DATA").setValue(QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC));
            sent.post();
            TableView read(store.get(), "TBMsg");
            read.open();
            read.fetch();
            QCOMPARE(read.rowCount(), 1);
            QCOMPARE(read.field("ASSUNTO").asString(), keptSubject);
            QCOMPARE(read.field("MSG").asString(), keptBody);
        }
        const QStringList original = dump(file);
        QCOMPARE(dump(server.path()), original);

        TempStore empty;
        const QString back = dir.filePath("volta.db");
        copyStore(file, empty.path());
        copyStore(empty.path(), back);
        QCOMPARE(dump(empty.path()), original);
        QCOMPARE(dump(back), original);
        const std::unique_ptr<Store> copied = opened(back);
        QCOMPARE(copied->scalar("SELECT \"ASSUNTO\" FROM \"TBMsg\"").toString(), keptSubject);
        QCOMPARE(copied->scalar("SELECT \"MSG\" FROM \"TBMsg\"").toString(), keptBody);

        // A value bound by a statement of its own is never cut short at the U+0000 either.
        server.execute("DELETE FROM \"TBMsg\"");
        Store& other = server.other();
        other.write([&] {
            other.execute("INSERT INTO \"TBMsg\" (\"ASSUNTO\", \"MSG\") VALUES (?, ?)",
                          {subject, body});
        });
        const QVector<StoreRow> rows = other.query(
            "SELECT \"ASSUNTO\", \"MSG\" FROM \"TBMsg\" WHERE \"ASSUNTO\" = ?", {subject});
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), keptSubject);
        QCOMPARE(rows[0][1].toString(), keptBody);
    }

    // A moment as the server writes it in the session's time zone, read as the same moment:
    // offsets of hours, half hours and seconds, either side of UTC, with a fraction; what is no
    // moment of a date (infinity) comes as its text.
    void momentsReadInAnyZone_data() {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QVariant>("read");
        const auto utc = [](int y, int mo, int d, int h, int mi, int s, int ms) {
            return QVariant(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC));
        };
        QTest::newRow("UTC") << "UTC"
                             << "2024-05-01 09:30:15.25+00" << utc(2024, 5, 1, 9, 30, 15, 250);
        QTest::newRow("ahead by half an hour")
            << "Asia/Kolkata"
            << "2024-05-01 09:30:15.25+00" << utc(2024, 5, 1, 9, 30, 15, 250);
        QTest::newRow("behind, across midnight")
            << "America/St_Johns"
            << "2024-05-01 01:00:00+00" << utc(2024, 5, 1, 1, 0, 0, 0);
        QTest::newRow("an offset in seconds")
            << "Africa/Monrovia"
            << "1900-01-01 12:00:00+00" << utc(1900, 1, 1, 12, 0, 0, 0);
        QTest::newRow("infinity") << "UTC"
                                  << "infinity" << QVariant(QString("infinity"));
    }
    void momentsReadInAnyZone() {
        QFETCH(QString, zone);
        QFETCH(QString, stored);
        QFETCH(QVariant, read);
        TempStore server;
        Store& store = server.other();
        store.execute(QString("SET TimeZone = '%1'").arg(zone));
        const QVector<StoreRow> rows = store.query("SELECT CAST(? AS timestamptz)", {stored});
        QCOMPARE(rows.size(), 1);
        const QVariant value = rows[0][0];
        QCOMPARE(value.typeId(), read.typeId());
        if (read.typeId() == QMetaType::QDateTime) {
            QCOMPARE(value.toDateTime().toUTC(), read.toDateTime());
            QCOMPARE(value.toDateTime().toMSecsSinceEpoch(), read.toDateTime().toMSecsSinceEpoch());
        } else {
            QCOMPARE(value, read);
        }
    }

    // The session ends while a message is stored: the copy asks the server what became of the
    // write. The copy goes on afterwards without being restarted.
    void writeWhoseAnswerWasLost_data() {
        QTest::addColumn<bool>("afterCommit");   // cut after COMMIT was sent, else before
        QTest::addColumn<bool>("serverKeeps");   // the server does not see the session end
        QTest::addColumn<bool>("refusedAfter");  // the server takes no new session then
        QTest::addColumn<int>("stored");         // rows stored
        QTest::addColumn<QString>("expected");   // in the error, or empty: none
        QTest::addColumn<StoreError::Kind>("kind");
        QTest::newRow("answer lost after COMMIT")
            << true << false << false << 1 << QString() << StoreError::Kind::Failed;
        QTest::newRow("cut before COMMIT")
            << false << false << false << 0 << "e nada foi gravado" << StoreError::Kind::NotStored;
        // As a network that went away: the old session still holds its transaction open.
        QTest::newRow("cut before COMMIT, the server not told")
            << false << true << false << 0 << "e nada foi gravado" << StoreError::Kind::NotStored;
        QTest::newRow("answer lost, server cannot be asked")
            << true << false << true << 1 << "não se sabe se ela foi concluída"
            << StoreError::Kind::OutcomeUnknown;
    }

    void writeWhoseAnswerWasLost() {
        QFETCH(bool, afterCommit);
        QFETCH(bool, serverKeeps);
        QFETCH(bool, refusedAfter);
        QFETCH(int, stored);
        QFETCH(QString, expected);
        QFETCH(StoreError::Kind, kind);
        TempStore store;
        Role role(store);
        const QString limit = "ALTER ROLE " + role.name() + " CONNECTION LIMIT %1";
        const QString where = "\"ASSUNTO\" = 'perdida?'";
        {
            const std::unique_ptr<Store> copy = role.signedIn();
            // A server that takes no session is asked again only briefly here.
            qobject_cast<ServerStore*>(copy.get())->setOutcomeWait(300);
            bool called = false;
            int held = -1;  // the real socket, kept open where the server must not see it end
            const auto hook = [&](const ServerStore&, int socket) {
                called = true;
                if (afterCommit) {
                    // Only once the server committed: its answer is what gets lost.
                    const QDeadlineTimer deadline(5000);
                    while (store.count("TBMsg", where) == 0 && !deadline.hasExpired())
                        QThread::msleep(10);
                }
                if (refusedAfter) store.execute(limit.arg(0));
                if (serverKeeps) held = ::dup(socket);
                cutSession(socket);
            };
            auto& server = static_cast<ServerStore&>(*copy);
            if (afterCommit)
                server.setCommitHooks(nullptr, hook);
            else
                server.setCommitHooks(hook, nullptr);

            TableView compose(copy.get(), "TBMsg");
            compose.open();
            compose.append();
            compose.field("Usuario").setAsString("ana@x");
            compose.field("PARA").setAsString("bia@x");
            compose.field("ASSUNTO").setAsString("perdida?");
            compose.field("LIDA").setAsString("N");
            const StoreFailure failure = failureOf([&] { compose.post(); });
            const QString& error = failure.text;
            server.setCommitHooks(nullptr, nullptr);
            if (held >= 0) ::close(held);
            QVERIFY(called);
            if (expected.isEmpty()) {
                QCOMPARE(error, QString("(no error)"));
                QCOMPARE(compose.state(), TableView::State::Browse);
            } else {
                QCOMPARE(failure, kind);
                QVERIFY2(error.contains(expected), qPrintable(error));
                // What was typed stays in the view, to be sent again.
                QCOMPARE(compose.state(), TableView::State::Insert);
            }
            QCOMPARE(store.count("TBMsg", where), stored);

            // Once the server takes sessions again, the same copy stores the next one.
            if (refusedAfter) store.execute(limit.arg(-1));
            compose.cancel();
            compose.append();
            compose.field("Usuario").setAsString("ana@x");
            compose.field("ASSUNTO").setAsString("depois");
            compose.post();
            QCOMPARE(store.count("TBMsg", "\"ASSUNTO\" = 'depois'"), 1);
            QCOMPARE(store.count("TBMsg", where), stored);
        }
    }

    // A server that has as many sessions as it takes says so, and what to do about it.
    void connectionLimitReached_data() {
        QTest::addColumn<QString>("limit");  // {role}, {database} and {n} filled in
        QTest::newRow("role") << "ALTER ROLE {role} CONNECTION LIMIT {n}";
        QTest::newRow("database") << "ALTER DATABASE {database} CONNECTION LIMIT {n}";
    }

    void connectionLimitReached() {
        QFETCH(QString, limit);
        TempStore store;
        Role role(store);
        const QString database = store.other().scalar("SELECT current_database()").toString();
        const auto limitTo = [&](const QString& n) {
            store.execute(QString(limit)
                              .replace("{role}", store.roles().shared)
                              .replace("{database}", database)
                              .replace("{n}", n));
        };
        limitTo("0");
        const std::unique_ptr<Store> copy = Store::forSetting(role.uri());
        const StoreFailure failure = failureOf([&] { copy->open(); });
        const QString& error = failure.text;
        limitTo("-1");
        QCOMPARE(failure, StoreError::Kind::Busy);
        QVERIFY2(error.contains("chegou ao limite de conexões: cada cópia do Korvana aberta ocupa "
                                "uma"),
                 qPrintable(error));
        QVERIFY2(error.contains("max_connections"), qPrintable(error));
        QVERIFY2(error.contains("detalhe técnico: "), qPrintable(error));
        QVERIFY(!copy->isOpen());
        copy->open();
        QVERIFY(copy->isOpen());
    }

    // A sign-in takes no second connection: with one slot left on the database, the copy's own,
    // it signs in; an account the server refuses leaves the copy working as before, told why.
    void signInWithOneSlotLeft() {
        TempStore store;
        Role role(store);
        const QString database = store.other().scalar("SELECT current_database()").toString();
        const std::unique_ptr<Store> copy = opened(role.uri());
        // The other copy's session and the copy's: no more.
        const int sessions = store.other()
                                 .scalar(
                                     "SELECT count(*) FROM pg_stat_activity WHERE datname = "
                                     "current_database() AND backend_type = 'client backend'")
                                 .toInt();
        QCOMPARE(sessions, 2);
        const auto limit = [&](const QString& n) {
            TempStore::administer(
                QString("ALTER DATABASE %1 CONNECTION LIMIT %2").arg(database, n));
        };
        limit(QString::number(sessions));
        const auto unlimited = qScopeGuard([&] { limit("-1"); });
        QVERIFY(copy->signIn("ana@x", "segredo"));
        QCOMPARE(copy->scalar("SELECT korvana_login()").toString(), QString("ana@x"));
        copy->signOut();
        QCOMPARE(copy->scalar("SELECT count(*) FROM \"TbCad\"").toInt(), 1);

        store.execute("ALTER ROLE " + role.name() + " CONNECTION LIMIT 0");
        QCOMPARE(failureOf([&] { copy->signIn("ana@x", "segredo"); }), StoreError::Kind::Busy);
        QVERIFY(!copy->signIn("ana@x", "errada"));
        QCOMPARE(copy->scalar("SELECT count(*) FROM \"TbCad\"").toInt(), 1);
        QVERIFY(copy->signedIn().isEmpty());
    }

    // A connection that fails says why, each cause in its own words, without the password.
    void connectionFailuresToldApart_data() {
        QTest::addColumn<QString>("change");  // added to the copies' URI
        QTest::addColumn<QString>("cause");
        QTest::addColumn<StoreError::Kind>("kind");
        using Kind = StoreError::Kind;
        QTest::newRow("wrong password") << "&password=errada"
                                        << "o servidor recusou a senha do usuário" << Kind::Refused;
        QTest::newRow("no password found")
            << "&password=&passfile=/dev/null"
            << "nenhuma senha foi encontrada para o usuário" << Kind::Refused;
        QTest::newRow("no such database")
            << "&dbname=nao_existe"
            << "o banco de dados nao_existe não existe" << Kind::Missing;
        QTest::newRow("no such host")
            << "&host=servidor.invalid"
            << "o servidor servidor.invalid não foi encontrado na rede" << Kind::Lost;
        QTest::newRow("server not answering") << "&host=127.0.0.1&port=1"
                                              << "o servidor não respondeu" << Kind::Lost;
        QTest::newRow("no CONNECT right") << "&revoke"
                                          << "não tem permissão de se conectar" << Kind::Refused;
    }

    void connectionFailuresToldApart() {
        QFETCH(QString, change);
        QFETCH(QString, cause);
        QFETCH(StoreError::Kind, kind);
        TempStore store;
        QString uri = store.programPath();
        const QString database = store.other().scalar("SELECT current_database()").toString();
        if (change == "&revoke") {
            store.execute(QString("REVOKE CONNECT ON DATABASE %1 FROM PUBLIC, %2")
                              .arg(database, store.roles().shared));
        } else {
            uri += change;
        }
        const std::unique_ptr<Store> copy = Store::forSetting(uri);
        const StoreFailure failure = failureOf([&] { copy->open(); });
        const QString& error = failure.text;
        QCOMPARE(failure, kind);
        QVERIFY2(error.startsWith("Não foi possível conectar ao servidor do banco de mensagens"),
                 qPrintable(error));
        QVERIFY2(error.contains(cause), qPrintable(error));
        QVERIFY2(!error.contains("errada"), qPrintable(error));
    }

    // A database where init was not run, and one whose tables are another program's, are told
    // apart, and a role without the store's rights is told who gives them.
    void notAStoreToldApart() {
        TempStore store;
        const QString empty = store.createDatabase();
        const StoreFailure failure = failureOf([&] { Store::forSetting(empty)->open(); });
        const QString& error = failure.text;
        QCOMPARE(failure, StoreError::Kind::Missing);
        QVERIFY2(error.contains("não tem as tabelas do Korvana: o administrador as cria com o "
                                "comando korvana-store init"),
                 qPrintable(error));
        QVERIFY2(!error.contains("arquivo"), qPrintable(error));

        const QString role = store.roles().prefix + "_sem_direitos";
        store.execute(QString("CREATE ROLE %1 LOGIN PASSWORD 'x'").arg(role));
        const std::unique_ptr<Store> stranger =
            Store::forSetting(TempStore::uriAs(store.path(), role, "x"));
        const StoreFailure refusal = failureOf([&] {
            stranger->open();
            TableView accounts(stranger.get(), "TbCad");
            accounts.setReadColumns({"login"});
            accounts.open();
            accounts.fetch();
        });
        stranger->close();
        store.execute(QString("DROP OWNED BY %1").arg(role));
        store.execute(QString("DROP ROLE %1").arg(role));
        QCOMPARE(refusal, StoreError::Kind::Refused);
        QVERIFY2(refusal.text.contains("as permissões são dadas pelo comando korvana-store init"),
                 qPrintable(refusal.text));
    }

    void roundTripFileServerFile() {
        QTemporaryDir dir;
        TempStore server;  // an empty store on the server, made by init
        const QString file = dir.filePath("origem.db");
        const QString back = dir.filePath("volta.db");
        QCOMPARE(tool({"init", file}).code, 0);
        fill(*opened(file), 3000);
        const QStringList original = dump(file);
        QCOMPARE(original.size(), 3030);

        const Run up = tool({"copy", file, server.path()});
        QVERIFY2(up.code == 0, qPrintable(up.err));
        QVERIFY2(up.err.contains("Copiados 3030 de 3030 registros"), qPrintable(up.err));
        QCOMPARE(dump(server.path()), original);

        const Run down = tool({"copy", server.path(), back});  // a file made by the copy
        QVERIFY2(down.code == 0, qPrintable(down.err));
        QCOMPARE(dump(back), original);
        QVERIFY(tool({"check", back}).code == 0);

        // Each destination's own index has the copied messages' words.
        const QStringList one{QString::fromUtf8("Reunião \"2999\" — ação ''já''")};
        QCOMPARE(found(*opened(server.path()), QString::fromUtf8("acao reuniao 2999")), one);
        QCOMPARE(found(*opened(back), QString::fromUtf8("acao reuniao 2999")), one);

        // The server's keys go on after the copied ones.
        const std::unique_ptr<Store> c = opened(server.path());
        TableView v(c.get(), "TBMsg");
        v.open();
        v.append();
        v.field("ASSUNTO").setAsString("depois da cópia");
        v.post();
        QCOMPARE(v.field("ID").asInteger(), 6001);
        TableView a(c.get(), "TbCad");
        a.open();
        a.append();
        a.field("login").setAsString("nova@lindqor.com.br");
        a.field("senha").setAsString(PasswordHash::hash("nova"));
        a.post();
        QCOMPARE(a.field("Cod").asInteger(), 31);
    }

    // The version a server store keeps: one of before (made before the version was kept) or
    // of an earlier version is not opened by a copy, which tells that the owner upgrades it;
    // upgrade numbers it and keeps every row; a newer one is refused, naming both versions.
    void versionDecidesBeforeTheColumns_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("told");  // at open
        QTest::addColumn<bool>("upgraded");
        const int known = ServerSchema::knownVersion();
        QTest::newRow("before the version")
            << "DROP TABLE \"KorvanaVersao\""
            << QString(
                   "é da versão 0 e este programa usa a versão %1: o administrador deve "
                   "executar korvana-store upgrade")
                   .arg(known)
            << true;
        QTest::newRow("newer")
            << QString(
                   "ALTER TABLE \"TBMsg\" ADD COLUMN \"Outra\" TEXT; UPDATE \"KorvanaVersao\" "
                   "SET \"Versao\" = %1")
                   .arg(known + 1)
            << QString(
                   "é da versão %1, mais nova que a versão %2 que este programa conhece: "
                   "atualize o Korvana para usá-lo")
                   .arg(known + 1)
                   .arg(known)
            << false;
    }
    void versionDecidesBeforeTheColumns() {
        QFETCH(QString, change);
        QFETCH(QString, told);
        QFETCH(bool, upgraded);
        TempStore store;
        store.addMessage("bia@x", "ana@x", "antes", "");
        store.execute(change);
        const QString error = errorOf([&] { Store::forSetting(store.programPath())->open(); });
        QVERIFY2(error.endsWith(told), qPrintable(error));
        if (!upgraded) {
            QVERIFY(errorOf([&] {
                        StoreAdministration::forSetting(store.path())->upgrade(store.roles());
                    })
                        .contains(QString("versão %1, mais nova que a versão %2")
                                      .arg(ServerSchema::knownVersion() + 1)
                                      .arg(ServerSchema::knownVersion())));
            return;
        }
        QVERIFY(StoreAdministration::forSetting(store.path())
                    ->check()
                    .join('\n')
                    .contains("versão 0 (anterior à numeração)"));
        StoreAdministration::forSetting(store.path())->upgrade(store.roles());
        QCOMPARE(StoreAdministration::forSetting(store.path())->check(), QStringList{});
        Store::forSetting(store.programPath())->open();
        const std::unique_ptr<Store> owner = Store::forSetting(store.path());
        owner->open();
        QCOMPARE(owner->scalar("SELECT count(*) FROM \"TBMsg\"").toInt(), 1);
    }

    // A store made before its messages were searched: check names what is missing, a copy still
    // opens it (and says what its search waits for), and upgrade makes the search, in which the
    // messages already there are found, without telling the copies of every message.
    void storeBeforeSearchUpgraded_data() {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("undone");       // after a message is written meanwhile
        QTest::addColumn<QStringList>("told");     // what check names
        QTest::addColumn<QString>("searchError");  // in the error of a search before (empty: none)
        QTest::newRow("everything")
            << "DROP FUNCTION korvana_busca(text), korvana_consulta(text); DROP FUNCTION "
               "\"TgBuscaTBMsg\"() CASCADE; DROP FUNCTION korvana_palavras(text); ALTER TABLE "
               "\"TBMsg\" DROP COLUMN \"Busca\""
            << QString()
            << QStringList{"coluna Busca",         "IxTBMsgBusca",       "IxTBMsgDonoBusca",
                           "gatilho TgBuscaTBMsg", "korvana_busca",      "korvana_consulta",
                           "korvana_palavras",     "função TgBuscaTBMsg"}
            << "A busca não está disponível neste banco de mensagens";
        QTest::newRow("the trigger")
            << "DROP TRIGGER \"TgBuscaTBMsg\" ON \"TBMsg\"" << QString()
            << QStringList{"gatilho TgBuscaTBMsg", "1 mensagem(ns) sem as palavras"} << QString();
        QTest::newRow("the trigger off for a while")
            << "ALTER TABLE \"TBMsg\" DISABLE TRIGGER \"TgBuscaTBMsg\""
            << "ALTER TABLE \"TBMsg\" ENABLE TRIGGER \"TgBuscaTBMsg\""
            << QStringList{"1 mensagem(ns) sem as palavras"} << QString();
        // As an older Korvana split words: upgrade gives every message its words again.
        QTest::newRow("the words split otherwise")
            << "CREATE OR REPLACE FUNCTION korvana_palavras(p_texto TEXT) RETURNS TEXT[] "
               "LANGUAGE sql AS $$ SELECT ARRAY[p_texto] $$"
            << QString() << QStringList{} << QString();
        QTest::newRow("the index") << "DROP INDEX \"IxTBMsgBusca\"" << QString()
                                   << QStringList{"índice de busca IxTBMsgBusca"} << QString();
        QTest::newRow("the owners' index")
            << "DROP INDEX \"IxTBMsgDonoBusca\"" << QString()
            << QStringList{"índice de busca IxTBMsgDonoBusca"} << QString();
        QTest::newRow("the owners' words")
            << "DROP INDEX \"IxTBMsgDonoBusca\"; DROP FUNCTION korvana_donos_palavras(text, "
               "text, tsvector), korvana_dono_consulta(text, text)"
            << QString()
            << QStringList{"índice de busca IxTBMsgDonoBusca", "korvana_donos_palavras",
                           "korvana_dono_consulta"}
            << "o administrador deve executar korvana-store upgrade";
        QTest::newRow("the search function")
            << "DROP FUNCTION korvana_busca(text)" << QString()
            << QStringList{"função korvana_busca"}
            << "o administrador deve executar korvana-store upgrade";
    }

    void storeBeforeSearchUpgraded() {
        QFETCH(QString, dropped);
        QFETCH(QString, undone);
        QFETCH(QStringList, told);
        QFETCH(QString, searchError);
        TempStore store;
        Role role(store);
        store.addMessage("bia@x", "ana@x", "antes", "escrita antes");
        store.execute(dropped);
        store.addMessage("bia@x", "ana@x", "durante", "escrita sem o índice");
        if (!undone.isEmpty()) store.execute(undone);
        const QStringList problems = StoreAdministration::forSetting(store.path())->check();
        for (const QString& what : told) {
            QVERIFY2(problems.filter(what).size() == 1,
                     qPrintable(what + ": " + problems.join('\n')));
            QVERIFY2(problems.filter(what).first().endsWith("korvana-store upgrade"),
                     qPrintable(problems.join('\n')));
        }
        QCOMPARE(problems.size(), told.size());
        const std::unique_ptr<Store> before = role.signedIn();
        if (!searchError.isEmpty()) {
            const QString error = errorOf([&] { found(*before, "escrita"); });
            QVERIFY2(error.contains(searchError), qPrintable(error));
        }

        StoreAdministration::forSetting(store.path())->upgrade(store.roles());
        QCOMPARE(StoreAdministration::forSetting(store.path())->check(), QStringList());
        // The copy opened before is told once to read again, not of every message.
        QVERIFY(before->waitForNotice(5000));
        QVERIFY(!before->waitForNotice(300));
        QCOMPARE(found(*role.signedIn(), "escrita"), (QStringList{"antes", "durante"}));
    }

    // What is written without notices reaches the copies all the same: an upgrade tells every
    // copy to read again, whatever it listens to; rows stored while the notifying trigger was
    // disabled are found by the copy's look now and then.
    void changesWithoutNoticesReachTheCopies_data() {
        QTest::addColumn<bool>("upgrade");  // else: the copy's look, every 200 ms here
        QTest::newRow("upgrade") << true;
        QTest::newRow("trigger disabled for a while") << false;
    }

    void changesWithoutNoticesReachTheCopies() {
        QFETCH(bool, upgrade);
        TempStore store;
        Role role(store);
        store.addMessage("bia@x", "ana@x", "antes", "");
        const std::unique_ptr<Store> ana = role.signedIn();
        const std::unique_ptr<Store> owner = opened(store.path());
        for (Store* copy : {ana.get(), owner.get()})
            qobject_cast<ServerStore*>(copy)->setLookEvery(upgrade ? 3600000 : 200);
        const auto anaLists = mailboxLists(*ana, "ana@x");
        TableView all(owner.get(), "TBMsg");
        all.open();
        all.fetch();
        const auto tick = [&] {
            for (auto& v : anaLists) v->refresh();
            all.refresh();
        };
        tick();
        store.execute("ALTER TABLE \"TBMsg\" DISABLE TRIGGER \"TgNotifyTBMsg\"");
        store.addMessage("bia@x", "ana@x", "sem aviso", "");
        store.execute("ALTER TABLE \"TBMsg\" ENABLE TRIGGER \"TgNotifyTBMsg\"");
        if (upgrade) {
            StoreAdministration::forSetting(store.path())->upgrade(store.roles());
            TempStore::awaitNotice(*ana);
            TempStore::awaitNotice(*owner);
            tick();
        } else {
            tick();
            QThread::msleep(300);
            tick();
        }
        QCOMPARE(columnOf(*anaLists[1], "ASSUNTO"), (QStringList{"antes", "sem aviso"}));
        QCOMPARE(columnOf(all, "ASSUNTO"), (QStringList{"antes", "sem aviso"}));
    }

    // The owner changes the login of a signed-in account: its copy ends the account's session
    // and says so, until the user signs in again; with notices or, without them, at its look.
    void loginChangedWhileSignedIn_data() {
        QTest::addColumn<bool>("notified");
        QTest::newRow("told by a notice") << true;
        QTest::newRow("trigger disabled") << false;
    }

    void loginChangedWhileSignedIn() {
        QFETCH(bool, notified);
        TempStore store;
        Role role(store);
        store.addMessage("bia@x", "ana@x", "antes", "");
        const std::unique_ptr<Store> ana = role.signedIn();
        qobject_cast<ServerStore*>(ana.get())->setLookEvery(notified ? 3600000 : 200);
        const auto lists = mailboxLists(*ana, "ana@x");
        for (auto& v : lists) v->refresh();
        if (!notified) store.execute("ALTER TABLE \"TbCad\" DISABLE TRIGGER \"TgNotifyTbCad\"");
        store.execute("UPDATE \"TbCad\" SET \"login\" = 'ana.nova@x' WHERE \"login\" = 'ana@x'");
        if (notified) {
            TempStore::awaitNotice(*ana);
        } else {
            store.execute("ALTER TABLE \"TbCad\" ENABLE TRIGGER \"TgNotifyTbCad\"");
            QThread::msleep(300);
        }
        const QString error = errorOf([&] { lists[1]->refresh(); });
        QVERIFY2(error.contains("O login desta conta foi mudado de ana@x para ana.nova@x"),
                 qPrintable(error));
        // No more of the account's messages: the session is the shared role's again.
        QCOMPARE(errorOf([&] { ana->query("SELECT 1"); }), error);
        ana->signOut();
        QVERIFY(ana->signIn("ana.nova@x", "segredo"));
        for (auto& v : lists) v->refresh();
        QCOMPARE(ana->scalar("SELECT korvana_login()").toString(), QString("ana.nova@x"));
    }

    void copyRefusesAStoreWithRows() {
        QTemporaryDir dir;
        TempStore server;
        const QString file = dir.filePath("origem.db");
        QCOMPARE(tool({"init", file}).code, 0);
        fill(*opened(file), 10);
        server.addMessage("a@x", "b@x", "já estava", "");
        const QStringList before = dump(server.path());
        const Run r = tool({"copy", file, server.path()});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("só é feita para um banco de mensagens vazio"), qPrintable(r.err));
        QCOMPARE(dump(server.path()), before);

        // A failure half-way leaves nothing: one transaction.
        TempStore other;
        other.execute("ALTER TABLE \"TBMsg\" ADD CONSTRAINT \"Nada\" CHECK (\"ID\" < 12)");
        const Run failed = tool({"copy", file, other.path()});
        QCOMPARE(failed.code, 1);
        QCOMPARE(other.count("TbCad"), 0);
        QCOMPARE(other.count("TBMsg"), 0);
        // Nor a file it made.
        const QString made = dir.filePath("feito.db");
        other.execute("ALTER TABLE \"TBMsg\" DROP CONSTRAINT \"Nada\"");
        other.addAccount("x@x", "1");
        QCOMPARE(tool({"copy", other.path(), made}).code, 0);
        QVERIFY(QFileInfo::exists(made));
    }

    // An owner who is no superuser, as an office sets one up (the database's owner, with
    // CREATEROLE): init makes the accent-folding extension, or says why it cannot and makes
    // nothing; the owner's search and an account's work under the row rules.
    void initByAnOwnerWhoIsNoSuperuser() {
        TempStore holder;
        const auto [uri, database, roles, owner] = holder.createOwnedDatabase("CREATEROLE");
        const QString ownerUri = TempStore::uriAs(uri, owner, "dono");

        // Without CREATE on the database no extension is made: nothing is.
        TempStore::administer(QString("REVOKE CREATE ON DATABASE %1 FROM %2").arg(database, owner));
        const QString refused =
            errorOf([&] { StoreAdministration::forSetting(ownerUri)->create(roles); });
        QVERIFY2(refused.contains("não pode criar a extensão unaccent"), qPrintable(refused));
        const QString empty = errorOf([&] { opened(ownerUri); });
        QVERIFY2(empty.contains("não tem as tabelas"), qPrintable(empty));

        TempStore::administer(QString("GRANT CREATE ON DATABASE %1 TO %2").arg(database, owner));
        StoreAdministration::forSetting(ownerUri)->create(roles);
        QCOMPARE(StoreAdministration::forSetting(ownerUri)->check(), QStringList());
        const std::unique_ptr<Store> admin = opened(ownerUri);
        admin->write([&] {
            admin->execute("INSERT INTO \"TbCad\" (\"login\", \"senha\") VALUES (?, ?)",
                           {"ana@x", PasswordHash::hash("segredo")});
            admin->execute(
                "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\") VALUES "
                "('bia@x', 'ana@x', 'para ana', 'Reunião'), ('bia@x', 'cid@x', 'para cid', "
                "'reunião')");
        });
        QCOMPARE(found(*admin, "reuniao"), (QStringList{"para ana", "para cid"}));
        const std::unique_ptr<Store> ana =
            opened(TempStore::uriAs(uri, roles.shared, TempStore::sharedPassword()));
        QVERIFY(ana->signIn("ana@x", "segredo"));
        QCOMPARE(found(*ana, "reuniao"), QStringList{"para ana"});
    }

    // Every command reads a URI as a URI: nothing is made in the current folder, the password
    // is never printed.
    void commandsOnAServer() {
        QTemporaryDir work;
        TempStore holder;
        const QString empty = holder.createDatabase();
        QString withPassword = empty;
        withPassword.replace("postgres@", "postgres:s3gr3d0@");

        const korvana::ServerRoles roles =
            TempStore::rolesOf(empty.section('/', 3).section('?', 0, 0));
        const Run init =
            tool({"init", withPassword, "--compartilhado", roles.shared, "--prefixo", roles.prefix},
                 work.path());
        QVERIFY2(init.code == 0, qPrintable(init.err));
        QVERIFY(!(init.out + init.err).contains("s3gr3d0"));
        QVERIFY(init.out.contains("postgres:***@"));
        QCOMPARE(tool({"check", empty}, work.path()).code, 0);
        const Run again =
            tool({"init", empty, "--compartilhado", roles.shared, "--prefixo", roles.prefix},
                 work.path());
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains("já tem as tabelas"), qPrintable(again.err));

        const Run missing = tool({"init", "postgresql://postgres:s3gr3d0@/nada?host=" +
                                              work.filePath("semservidor") + "&port=5432"},
                                 work.path());
        QCOMPARE(missing.code, 1);
        QVERIFY2(missing.err.contains("Não foi possível conectar"), qPrintable(missing.err));
        QVERIFY(!missing.err.contains("s3gr3d0"));
        QCOMPARE(QDir(work.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());

        const Run where = tool({"where"}, work.path(),
                               "postgresql://eu:s3gr3d0@servidor/korvana?password=s3gr3d0");
        QCOMPARE(where.out.trimmed(), QString("postgresql://eu:***@servidor/korvana?password=***"));
    }
};

QTEST_GUILESS_MAIN(TstStoreServer)
#include "tst_store_server.moc"
