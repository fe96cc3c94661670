// What only a server store does: a tick that sends nothing to the server unless a notice
// concerns a list; moving an office's store between a file and a server with korvana-store, and
// the tool's commands on a server URI. Runs over the test server only.
#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include "TempStore.h"
#include "store/Connection.h"
#include "store/Schema.h"
#include "store/TableView.h"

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
    Connection c;
    c.setConnectionString(setting);
    c.open();
    QStringList out;
    for (const TableDef* t : Schema::tables()) {
        TableView v(&c, t->name);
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
void fill(Connection& c, int messages) {
    c.write([&] {
        QSqlQuery a = c.prepare(
            "INSERT INTO \"TbCad\" (\"Nome\", \"DtNasc\", \"login\", \"senha\", \"End\", "
            "\"CEP\", \"Conf\") VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (int i = 0; i < 30; ++i) {
            a.addBindValue(QString::fromUtf8("José D'Ávila nº %1 🙂").arg(i));
            a.addBindValue(i % 3 ? QVariant(QString("19%1-05-20").arg(50 + i)) : QVariant());
            a.addBindValue(QString("u%1'x@lindqor.com.br").arg(i));
            a.addBindValue(QString("$argon2id$v=19$m=65536,t=2,p=1$%1").arg(i));
            a.addBindValue(i % 2 ? QString::fromUtf8("Rua São João, 1") : QString());
            a.addBindValue("12345-678");
            a.addBindValue(qint64(i % 2));
            c.exec(a);
        }
        QSqlQuery m = c.prepare(
            "INSERT INTO \"TBMsg\" (\"ID\", \"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\", "
            "\"DATA\") VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (int i = 1; i <= messages; ++i) {
            m.addBindValue(qint64(i * 2));  // gaps: keys are kept, not renumbered
            m.addBindValue(QString("u%1'x@lindqor.com.br").arg(i % 30));
            m.addBindValue(QString("u%1'x@lindqor.com.br").arg((i + 7) % 30));
            m.addBindValue(QString::fromUtf8("Reunião \"%1\" — ação ''já''").arg(i));
            m.addBindValue(i % 50 ? QString::fromUtf8("Olá!\nLinha 2 ✓ %1").arg(i) : QVariant());
            m.addBindValue(i % 4 ? "N" : "S");
            m.addBindValue(QString("2024-%1-15 %2:30:00")
                               .arg(1 + i % 12, 2, 10, QChar('0'))
                               .arg(i % 24, 2, 10, QChar('0')));
            c.exec(m);
        }
    });
}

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
        Connection c;
        c.setConnectionString(store.path());
        c.open();
        std::vector<std::unique_ptr<TableView>> lists;
        for (const QString& filter :
             {QString("Usuario='ana@x'"), QString("Para='ana@x'And Lida='N'"),
              QString("Para='ana@x'And Lida='S'")}) {
            lists.push_back(std::make_unique<TableView>(&c, "TBMsg"));
            lists.back()->setFilter(filter);
            lists.back()->setFiltered(true);
            lists.back()->open();
            lists.back()->fetch();
        }
        const QVariant backend = c.scalar("SELECT pg_backend_pid()");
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
            TempStore::awaitNotice(c);
            tick();
        }
        QCOMPARE(lastStatement(), before);
        QCOMPARE(lists[1]->rowCount(), 1);

        store.addMessage("bia@x", "ana@x", "para ana", "");
        TempStore::awaitNotice(c);
        tick();
        QVERIFY(lastStatement() != before);
        QCOMPARE(lists[1]->rowCount(), 2);
        QCOMPARE(lists[0]->rowCount(), 0);
    }

    void roundTripFileServerFile() {
        QTemporaryDir dir;
        TempStore server;  // an empty store on the server, made by init
        const QString file = dir.filePath("origem.db");
        const QString back = dir.filePath("volta.db");
        QCOMPARE(tool({"init", file}).code, 0);
        {
            Connection c;
            c.setConnectionString(file);
            c.open();
            fill(c, 3000);
        }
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

        // The server's keys go on after the copied ones.
        Connection c;
        c.setConnectionString(server.path());
        c.open();
        TableView v(&c, "TBMsg");
        v.open();
        v.append();
        v.field("ASSUNTO").setAsString("depois da cópia");
        v.post();
        QCOMPARE(v.field("ID").asInteger(), 6001);
        TableView a(&c, "TbCad");
        a.open();
        a.append();
        a.field("login").setAsString("nova@lindqor.com.br");
        a.post();
        QCOMPARE(a.field("Cod").asInteger(), 31);
    }

    void copyRefusesAStoreWithRows() {
        QTemporaryDir dir;
        TempStore server;
        const QString file = dir.filePath("origem.db");
        QCOMPARE(tool({"init", file}).code, 0);
        {
            Connection c;
            c.setConnectionString(file);
            c.open();
            fill(c, 10);
        }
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

    // Every command reads a URI as a URI: nothing is made in the current folder, the password
    // is never printed.
    void commandsOnAServer() {
        QTemporaryDir work;
        TempStore holder;
        const QString empty = holder.createDatabase();
        QString withPassword = empty;
        withPassword.replace("postgres@", "postgres:s3gr3d0@");

        const Run init = tool({"init", withPassword}, work.path());
        QVERIFY2(init.code == 0, qPrintable(init.err));
        QVERIFY(!(init.out + init.err).contains("s3gr3d0"));
        QVERIFY(init.out.contains("postgres:***@"));
        QCOMPARE(tool({"check", empty}, work.path()).code, 0);
        const Run again = tool({"init", empty}, work.path());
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
