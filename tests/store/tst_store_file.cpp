// The store file itself: made whole or not at all, readable by its owner and group only, and put
// back in shape (or refused with a clear text) when it is opened in a state the program cannot
// work in.
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>

#include "ErrorOf.h"
#include "TempStore.h"
#include "ViewColumn.h"
#include "store/Filter.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreCopy.h"
#include "store/StoreError.h"
#include "store/TableView.h"
#include "store/file/FileStore.h"

using namespace korvana;

namespace {

unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// A statement of the test's own on the file, through a connection of its own.
void spoil(const QString& path, const QStringList& statements) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "spoil");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const QString& sql : statements) QVERIFY2(q.exec(sql), qPrintable(sql));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("spoil");
}

// TbCad as an older tool made it: the same columns, login not unique.
// A leaf page in the middle of a table or index (the messages by default), which only reading
// its rows reaches, is made unreadable, as random bytes over a page would.
void damageMiddleLeaf(const QString& path, const QString& of = "TBMsg") {
    int page = 0, pageSize = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "pages");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA page_size") && q.next());
        pageSize = q.value(0).toInt();
        QVERIFY(q.exec("SELECT pageno FROM dbstat WHERE name = '" + of +
                       "' AND pagetype = 'leaf' ORDER BY pageno"));
        QVector<int> leaves;
        while (q.next()) leaves << q.value(0).toInt();
        QVERIFY(leaves.size() > 10);
        page = leaves[leaves.size() / 3];
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("pages");
    QVERIFY(!QFileInfo::exists(path + "-wal"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(qint64(page - 1) * pageSize));
    QCOMPARE(file.write(QByteArray(pageSize, '\xff')), qint64(pageSize));
}

const QString kThousandsOfMessages =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO "
    "\"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") SELECT 'bob@x', 'ana@x', "
    "'a', printf('%0500d', i), 'N' FROM n";

const QStringList kTbCadWithoutUniqueLogin{
    "DROP TABLE \"TbCad\"",
    "CREATE TABLE \"TbCad\" (\"Cod\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Nome\" VARCHAR(80), "
    "\"DtNasc\" TEXT, \"login\" VARCHAR(30), \"senha\" VARCHAR(128), \"End\" VARCHAR(50), "
    "\"CEP\" VARCHAR(9), \"Bairro\" VARCHAR(50), \"Cidade\" VARCHAR(50), \"Conf\" INTEGER NOT "
    "NULL DEFAULT 0)",
};

}  // namespace

class TstStoreFile : public QObject {
    Q_OBJECT

private slots:
    // korvana-store init killed at any moment leaves either no store or a whole one; the next
    // init then succeeds and clears what the killed runs left.
    void initKilledAtAnyMoment() {
        QTemporaryDir dir;
        const QString path = dir.filePath("BD/LindqorBD.db");
        const auto init = [&](QProcess& p) {
            p.start(KORVANA_STORE_TOOL, {"init", path});
            QVERIFY(p.waitForStarted(10000));
        };
        const auto removeStore = [&] {
            for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
        };

        // How long a whole run takes: the middle of three.
        QElapsedTimer clock;
        QVector<qint64> takes;
        for (int i = 0; i < 3; ++i) {
            QProcess p;
            clock.start();
            init(p);
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
            takes << clock.nsecsElapsed() / 1000;  // microseconds
            removeStore();
        }
        std::sort(takes.begin(), takes.end());
        const qint64 whole = takes[1];

        const int runs = 80;
        int complete = 0, absent = 0;
        auto* random = QRandomGenerator::global();
        for (int i = 0; i < runs; ++i) {
            // Spread over the second half of a run, where the store is built (the first is the
            // program starting), with a little jitter, a bit beyond its usual end.
            const qint64 delay =
                whole / 2 + whole * 6 * i / (10 * runs) + random->bounded(whole / 20 + 1);
            QProcess p;
            clock.restart();
            init(p);
            while (clock.nsecsElapsed() / 1000 < delay) QThread::usleep(200);
            p.kill();
            QVERIFY(p.waitForFinished(10000));

            if (!QFileInfo::exists(path)) {
                ++absent;
                continue;
            }
            ++complete;
            QStringList problems;
            QCOMPARE(errorOf([&] { problems = StoreAdministration::forSetting(path)->check(); }),
                     QString("(no error)"));
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
            const std::unique_ptr<korvana::Store> cStore = korvana::Store::forSetting(path);
            korvana::Store& c = *cStore;
            int rows = -1;
            QCOMPARE(errorOf([&] {
                         c.open();
                         TableView v(&c, "TbCad");
                         v.open();
                         rows = v.rowCount();
                     }),
                     QString("(no error)"));
            QCOMPARE(rows, 0);
            c.close();
            removeStore();
        }
        qInfo("%d runs killed: %d left no store, %d a whole one (a run takes %lld us)", runs,
              absent, complete, whole);

        QProcess p;
        init(p);
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(StoreAdministration::forSetting(path)->check().isEmpty());
        QCOMPARE(QDir(dir.filePath("BD")).entryList(QDir::Files), QStringList{"LindqorBD.db"});
    }

    // Two runs at once on one path: both pass the first check and build, one moves its store
    // into place, the other finds it there and replaces nothing.
    void twoInitsAtOnceMakeOneStore() {
        QTemporaryDir dir;
        const QString path = dir.filePath("LindqorBD.db");
        for (int round = 0; round < 15; ++round) {
            QProcess a, b;
            a.start(KORVANA_STORE_TOOL, {"init", path});
            b.start(KORVANA_STORE_TOOL, {"init", path});
            QVERIFY(a.waitForFinished(30000) && b.waitForFinished(30000));
            QCOMPARE(a.exitCode() + b.exitCode(), 1);
            QProcess& loser = a.exitCode() ? a : b;
            const QString said = QString::fromUtf8(loser.readAllStandardError());
            QVERIFY2(said.contains("já existe"), qPrintable(said));
            QVERIFY(StoreAdministration::forSetting(path)->check().isEmpty());
            // Nothing of the loser's own build is left.
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"LindqorBD.db"});
            for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
        }
    }

    // init never replaces a store, not even one made by another run between its check and its
    // move into place.
    void initNeverReplacesAStore() {
        TempStore store;
        store.addAccount("ana@x", "s");
        QCOMPARE(failureOf([&] { StoreAdministration::forSetting(store.path())->create(); }),
                 StoreError::Kind::Exists);
        QCOMPARE(store.count("TbCad"), 1);
        QCOMPARE(QDir(QFileInfo(store.path()).absolutePath()).entryList({"*.init-*"}),
                 QStringList());
    }

    // Owner and group only, whatever the umask; the log and shared-memory files follow.
    void storeFilesAreOwnerAndGroupOnly() {
        QTemporaryDir dir;
        const QString path = dir.filePath("LindqorBD.db");
        for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
            const mode_t old = ::umask(mask);
            StoreAdministration::forSetting(path)->create();
            ::umask(old);
            QCOMPARE(modeOf(path), Schema::kStoreFileMode);
            const std::unique_ptr<korvana::Store> cStore = korvana::Store::forSetting(path);
            korvana::Store& c = *cStore;
            c.open();
            TableView v(&c, "TBMsg");
            v.open();
            v.append();
            v.field("MSG").setAsString("oi");
            v.post();
            QCOMPARE(modeOf(path + "-wal"), Schema::kStoreFileMode);
            QCOMPARE(modeOf(path + "-shm"), Schema::kStoreFileMode);
            QVERIFY(StoreAdministration::forSetting(path)->check().isEmpty());
            c.close();
            for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path + suffix);
        }
    }

    // The folders init makes are the store's too: owner and group only, whatever the umask, and
    // shared through their group under a set-group-ID folder.
    void foldersMadeByInitAreOwnerAndGroupOnly() {
        QTemporaryDir dir;
        for (const mode_t parentMode : {mode_t(0755), mode_t(02775)}) {
            const QString top = dir.filePath(QString("pai-%1").arg(parentMode, 0, 8));
            QVERIFY(QDir().mkpath(top));
            QVERIFY(::chmod(QFile::encodeName(top).constData(), parentMode) == 0);
            const mode_t old = ::umask(0);
            StoreAdministration::forSetting(top + "/korvana/BD/LindqorBD.db")->create();
            ::umask(old);
            const unsigned expected = (parentMode & S_ISGID) ? 02770 : 0770;
            QCOMPARE(modeOf(top + "/korvana"), expected);
            QCOMPARE(modeOf(top + "/korvana/BD"), expected);
            QCOMPARE(modeOf(top + "/korvana/BD/LindqorBD.db"), Schema::kStoreFileMode);
        }
    }

    void worldReadableStoreIsReported() {
        TempStore store;
        QVERIFY(::chmod(QFile::encodeName(store.path()).constData(), 0644) == 0);
        QCOMPARE(StoreAdministration::forSetting(store.path())->check(),
                 QStringList{"Qualquer usuário desta máquina pode ler o arquivo (permissões 644); "
                             "só o dono e o grupo dele deveriam (chmod 660)"});
    }

    // A store in a rollback journal is put back into WAL at open; one that cannot be (another
    // copy holds it) is refused, quoting what check reports.
    void rollbackJournalBackToWal() {
        TempStore store;
        spoil(store.path(), {"PRAGMA journal_mode=DELETE"});
        QCOMPARE(StoreAdministration::forSetting(store.path())->check(),
                 QStringList{"O modo de diário é \"delete\", e não \"wal\""});
        const std::unique_ptr<korvana::Store> cStore = korvana::Store::forSetting(store.path());
        korvana::Store& c = *cStore;
        c.open();
        QCOMPARE(c.scalar("PRAGMA journal_mode").toString(), "wal");
        c.close();
        QVERIFY(StoreAdministration::forSetting(store.path())->check().isEmpty());
    }

    void rollbackJournalHeldByAnotherCopyIsRefused() {
        TempStore store;
        spoil(store.path(), {"PRAGMA journal_mode=DELETE"});
        QStringList problems;
        QString error;
        {
            // Another copy in the middle of a read holds the file in the rollback journal.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "holder");
            db.setDatabaseName(store.path());
            QVERIFY(db.open());
            {
                QSqlQuery hold(db);
                QVERIFY(hold.exec("BEGIN"));
                QVERIFY(hold.exec("SELECT count(*) FROM \"TBMsg\""));
                QVERIFY(hold.next());
                const std::unique_ptr<korvana::Store> cStore =
                    korvana::Store::forSetting(store.path());
                korvana::Store& c = *cStore;
                c.setBusyTimeout(100);
                error = errorOf([&] { c.open(); });
                QVERIFY(!c.isOpen());
                problems = StoreAdministration::forSetting(store.path())->check();
                QVERIFY(hold.exec("COMMIT"));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("holder");
        QCOMPARE(problems, QStringList{"O modo de diário é \"delete\", e não \"wal\""});
        QCOMPARE(error, QString("O banco de mensagens (%1) não está no modo WAL e não pôde ser "
                                "posto nele; feche as outras cópias do Korvana e tente de novo. "
                                "O comando korvana-store check informa: %2")
                            .arg(store.path(), problems[0]));
    }

    // TbCad without its unique login is given one at open when its logins are distinct, and
    // refused, quoting what check reports, when one is repeated.
    void loginWithoutUniqueIndex_data() {
        QTest::addColumn<QStringList>("logins");
        QTest::addColumn<QString>("problem");  // what check reports before the open
        QTest::addColumn<bool>("repaired");
        QTest::addColumn<QString>("extra");  // a statement run after TbCad is made again
        QTest::newRow("distinct logins")
            << QStringList{"ana@x", "bob@x"} << "A coluna login da tabela TbCad não é única" << true
            << QString();
        // A partial unique index keeps some logins unique only: it is not the unique login.
        QTest::newRow("partial unique index")
            << QStringList{"ana@x", "bob@x"} << "A coluna login da tabela TbCad não é única" << true
            << "CREATE UNIQUE INDEX \"UqParcial\" ON \"TbCad\" (\"login\") WHERE \"Cod\" < 0";
        QTest::newRow("repeated logins")
            << QStringList{"ana@x", "bob@x", "ana@x", "bob@x", "eva@x", "", ""}
            << "A coluna login da tabela TbCad não é única (logins repetidos: \"\", \"ana@x\", "
               "\"bob@x\")"
            << false << QString();
        QStringList many;
        for (int i = 0; i < 2000; ++i) many << QString("u%1@x").arg(i, 4, 10, QChar('0'));
        QTest::newRow("many repeated logins")
            << many + many
            << "A coluna login da tabela TbCad não é única (logins repetidos: \"u0000@x\", "
               "\"u0001@x\", \"u0002@x\", \"u0003@x\", \"u0004@x\" e mais 1995)"
            << false << QString();
    }

    void loginWithoutUniqueIndex() {
        QFETCH(QStringList, logins);
        QFETCH(QString, problem);
        QFETCH(bool, repaired);
        QFETCH(QString, extra);
        TempStore store;
        // TbCad made again loses its triggers: given back, so that only the login is at fault.
        QStringList statements = kTbCadWithoutUniqueLogin + FileStore::changeRecordDdl();
        if (!extra.isEmpty()) statements << extra;
        for (const QString& login : logins) {
            statements << QString("INSERT INTO \"TbCad\" (\"login\") VALUES ('%1')").arg(login);
        }
        spoil(store.path(), statements);
        QCOMPARE(StoreAdministration::forSetting(store.path())->check(), QStringList{problem});

        const std::unique_ptr<korvana::Store> cStore = korvana::Store::forSetting(store.path());
        korvana::Store& c = *cStore;
        const QString error = errorOf([&] { c.open(); });
        if (!repaired) {
            QCOMPARE(error, QString("O banco de mensagens (%1) não pode ser usado: a mesma conta "
                                    "está cadastrada mais de uma vez. O comando korvana-store "
                                    "check informa: %2")
                                .arg(store.path(), problem));
            QVERIFY(!c.isOpen());
            QCOMPARE(StoreAdministration::forSetting(store.path())->check(), QStringList{problem});
            return;
        }
        QCOMPARE(error, QString("(no error)"));
        QVERIFY(StoreAdministration::forSetting(store.path())->check().isEmpty());
        QCOMPARE(failureOf([&] { store.addAccount("ana@x", "s"); }), StoreError::Kind::Taken);
        QCOMPARE(store.count("TbCad"), logins.size());
    }

    // A source store that cannot be read to its end is not copied as if it were whole: the copy
    // fails with the source's error and leaves no destination behind.
    void copyOfASourceThatFailsHalfwayFails() {
        QTemporaryDir dir;
        const QString source = dir.filePath("origem.db");
        const QString destination = dir.filePath("destino.db");
        StoreAdministration::forSetting(source)->create();
        spoil(source, {kThousandsOfMessages});
        damageMiddleLeaf(source);

        QCOMPARE(failureOf([&] { copyStore(source, destination); }), StoreError::Kind::Damaged);
        QVERIFY(!QFileInfo::exists(destination));
    }

    // A store made before the change record gets it at open; until then check names what is
    // missing, and a copy that opens it as it is reads again at every change.
    void changeRecordAddedToAnOlderStore() {
        TempStore store;
        QStringList drop{"DROP TABLE \"TbMudanca\""};
        for (const char* table : {"TbCad", "TBMsg"})
            for (const char* event : {"Insert", "Update", "Delete"})
                drop << QString("DROP TRIGGER \"TgMudanca%1%2\"").arg(table, event);
        // And the indexes of before, which did not hold every column the lists show.
        drop << "DROP INDEX \"IxTBMsgParaLidaLista\""
             << "DROP INDEX \"IxTBMsgUsuarioLista\""
             << "CREATE INDEX \"IxTBMsgParaLida\" ON \"TBMsg\" (\"PARA\", \"LIDA\", \"ID\", "
                "\"DATA\")"
             << "INSERT INTO \"TBMsg\" (\"PARA\") VALUES ('ana@x')";
        spoil(store.path(), drop);
        const QStringList problems = StoreAdministration::forSetting(store.path())->check();
        // What is missing, and the command that makes it.
        QCOMPARE(problems.size(), 10);
        QVERIFY(problems.join('\n').contains("IxTBMsgUsuarioLista"));
        QVERIFY(problems.join('\n').contains("TbMudanca"));
        QVERIFY(problems.last().contains("korvana-store upgrade " + store.path()));

        const std::unique_ptr<Store> c = Store::forSetting(store.path());
        c->open();
        QVERIFY(StoreAdministration::forSetting(store.path())->check().isEmpty());
        const TableDef& msg = Schema::tbMsg();
        const QVector<FilterCondition> novas = Filter::parse("Para='ana@x'And Lida='N'", msg);
        quint64 mark = c->changeMark();
        store.addMessage("bob@x", "eva@x", "para outra pessoa", "");
        QVERIFY(!c->changedSince(mark, msg, novas));
        store.addMessage("bob@x", "ana@x", "para ana", "");
        QVERIFY(c->changedSince(mark, msg, novas));
    }

    // Another program that drops a piece of the change record (one trigger, or the record
    // itself) is noticed by a running copy: its lists read whole, and it makes the piece again,
    // so that the others' writes are recorded (and, without the table, succeed) once more.
    void droppedPieceOfTheRecordIsNoticed_data() {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<QString>("change");  // from outside, beside a new message
        QTest::addColumn<QStringList>("novas");
        QTest::addColumn<QStringList>("lidas");
        const QString remove = "DELETE FROM \"TBMsg\" WHERE \"ASSUNTO\" = 'um'";
        const QString mark = "UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"ASSUNTO\" = 'um'";
        QTest::newRow("delete trigger") << "DROP TRIGGER \"TgMudancaTBMsgDelete\"" << remove
                                        << QStringList{"dois", "tres"} << QStringList{};
        QTest::newRow("update trigger") << "DROP TRIGGER \"TgMudancaTBMsgUpdate\"" << mark
                                        << QStringList{"dois", "tres"} << QStringList{"um"};
        QTest::newRow("record table")
            << "DROP TABLE \"TbMudanca\"" << remove << QStringList{"dois", "tres"} << QStringList{};
    }

    void droppedPieceOfTheRecordIsNoticed() {
        QFETCH(QString, drop);
        QFETCH(QString, change);
        QFETCH(QStringList, novas);
        QFETCH(QStringList, lidas);
        TempStore store;
        store.addMessage("bob@x", "ana@x", "um", "");
        store.addMessage("bob@x", "ana@x", "dois", "");
        const std::unique_ptr<Store> c = Store::forSetting(store.path());
        c->open();
        const auto list = [&](const QString& lida) {
            auto view = std::make_unique<TableView>(c.get(), "TBMsg");
            view->setFilter("PARA='ana@x' And LIDA='" + lida + "'");
            view->setFiltered(true);
            view->open();
            view->fetch();
            return view;
        };
        const auto tbNovas = list("N");
        const auto tbLidas = list("S");
        QCOMPARE(columnOf(*tbNovas, "ASSUNTO"), (QStringList{"um", "dois"}));

        spoil(store.path(), {drop});
        // Without the table every writer fails, until a copy notices and makes it again.
        tbNovas->refresh();
        tbLidas->refresh();
        spoil(store.path(), {change,
                             "INSERT INTO \"TBMsg\" (\"PARA\", \"ASSUNTO\", \"LIDA\") VALUES "
                             "('ana@x', 'tres', 'N')"});
        tbNovas->refresh();
        tbLidas->refresh();
        QCOMPARE(columnOf(*tbNovas, "ASSUNTO"), novas);
        QCOMPARE(columnOf(*tbLidas, "ASSUNTO"), lidas);
        QVERIFY(StoreAdministration::forSetting(store.path())->check().isEmpty());

        // Whole again, the record is read by keys as before.
        spoil(store.path(), {"UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"ASSUNTO\" = 'dois'"});
        tbNovas->refresh();
        tbLidas->refresh();
        QCOMPARE(columnOf(*tbNovas, "ASSUNTO"), QStringList{"tres"});
        QCOMPARE(columnOf(*tbLidas, "ASSUNTO"), lidas + QStringList{"dois"});
    }

    // An entry removed from the middle of the record (by another program) before a copy read
    // it is noticed as a hole: the list reads whole and misses nothing.
    void holeInTheRecordIsNoticed() {
        TempStore store;
        const std::unique_ptr<Store> c = Store::forSetting(store.path());
        c->open();
        TableView novas(c.get(), "TBMsg");
        novas.setFilter("PARA='ana@x' And LIDA='N'");
        novas.setFiltered(true);
        novas.open();
        novas.fetch();
        QCOMPARE(novas.rowCount(), 0);
        QStringList adds;
        for (const char* subject : {"um", "dois", "tres"})
            adds << QString(
                        "INSERT INTO \"TBMsg\" (\"PARA\", \"ASSUNTO\", \"LIDA\") VALUES "
                        "('ana@x', '%1', 'N')")
                        .arg(subject);
        spoil(store.path(), adds << "DELETE FROM \"TbMudanca\" WHERE \"Seq\" = (SELECT "
                                    "max(\"Seq\") - 1 FROM \"TbMudanca\")");
        novas.refresh();
        QCOMPARE(columnOf(novas, "ASSUNTO"), (QStringList{"um", "dois", "tres"}));
    }

    // A binary value a tool stored in a column the record describes keeps no row from being
    // marked read or deleted, also on a store whose triggers are of before (made anew at open);
    // check names where the value is, and the triggers of before.
    void binaryValueInADescribedColumn_data() {
        QTest::addColumn<QString>("write");
        QTest::newRow("mark read") << "mark read";
        QTest::newRow("delete") << "delete";
    }

    void binaryValueInADescribedColumn() {
        QFETCH(QString, write);
        TempStore store;
        QStringList older;
        for (const QString event : {"Update", "Delete"}) {
            QStringList parts;
            for (const char* c : {"ID", "Usuario", "PARA", "LIDA"})
                parts << QString("'%1', json_array(OLD.\"%1\", %2)")
                             .arg(c, event == "Update" ? QString("NEW.\"%1\"").arg(c) : "NULL");
            older << QString("DROP TRIGGER \"TgMudancaTBMsg%1\"").arg(event)
                  << QString(
                         "CREATE TRIGGER \"TgMudancaTBMsg%1\" AFTER %2 ON \"TBMsg\" BEGIN "
                         "INSERT INTO \"TbMudanca\" (\"Aviso\") VALUES (json_object('t', "
                         "'TBMsg', %3)); END")
                         .arg(event, event.toUpper(), parts.join(", "));
        }
        spoil(store.path(),
              older << "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", "
                       "\"ASSUNTO\", \"LIDA\") VALUES ('bob@x', X'616e61', 'b', 'N')");
        const QString where =
            "A coluna PARA da tabela TBMsg guarda um valor que não é texto no(s) registro(s) de "
            "chave 1";
        QCOMPARE(StoreAdministration::forSetting(store.path())->check(),
                 (QStringList{"O gatilho TgMudancaTBMsgUpdate, que avisa as outras cópias, não é "
                              "o desta versão do Korvana, que o refaz ao abrir o banco",
                              "O gatilho TgMudancaTBMsgDelete, que avisa as outras cópias, não é "
                              "o desta versão do Korvana, que o refaz ao abrir o banco",
                              "O que falta ou é de uma versão anterior é refeito por "
                              "korvana-store upgrade " +
                                  store.path() +
                                  ", rodado por um membro do grupo do arquivo (ou ao abrir o "
                                  "Korvana)",
                              where}));

        const std::unique_ptr<Store> c = Store::forSetting(store.path());
        c->open();
        TableView messages(c.get(), "TBMsg");
        messages.open();
        messages.fetch();
        QCOMPARE(errorOf([&] {
                     if (write == "delete") {
                         messages.deleteCurrent();
                     } else {
                         messages.edit();
                         messages.field("LIDA").setAsString("S");
                         messages.post();
                     }
                 }),
                 QString("(no error)"));
        QCOMPARE(store.count("TBMsg", "\"LIDA\" = 'N'"), 0);
        QCOMPARE(StoreAdministration::forSetting(store.path())->check(),
                 write == "delete" ? QStringList{} : QStringList{where});
    }

    // A store made before the full-text index gets it at its first open, made from the
    // messages already there; until then check names what is missing. A copy carries it.
    void searchIndexAddedToAnOlderStore() {
        TempStore store;
        spoil(store.path(),
              {"DROP TRIGGER \"TgBuscaTBMsgInsert\"", "DROP TRIGGER \"TgBuscaTBMsgUpdate\"",
               "DROP TRIGGER \"TgBuscaTBMsgDelete\"", "DROP TABLE \"TBMsgBusca\"",
               "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") "
               "VALUES ('bob@x', 'ana@x', 'Reunião antiga', 'de março', 'N'), "
               "('bob@x', 'ana@x', 'Outra', 'nada', 'N')"});
        const QStringList problems = StoreAdministration::forSetting(store.path())->check();
        QCOMPARE(problems.size(), 5);
        QVERIFY(problems.join('\n').contains("TBMsgBusca"));
        QVERIFY(problems.last().contains("korvana-store upgrade " + store.path()));

        const std::unique_ptr<Store> c = Store::forSetting(store.path());
        c->open();
        QVERIFY(StoreAdministration::forSetting(store.path())->check().isEmpty());
        const auto found = [](Store* on, const QString& typed) {
            TableView view(on, "TBMsg");
            view.setFilter("PARA='ana@x'");
            view.setFiltered(true);
            view.open();
            view.setSearch(typed);
            view.fetch();
            return columnOf(view, "ASSUNTO");
        };
        QCOMPARE(found(c.get(), "reuniao marco"), QStringList{QString::fromUtf8("Reunião antiga")});
        store.addMessage("bob@x", "ana@x", "Nova reunião", "");
        QCOMPARE(found(c.get(), "reuni"), (QStringList{QString::fromUtf8("Reunião antiga"),
                                                       QString::fromUtf8("Nova reunião")}));

        const QString copied = store.path() + ".copia";
        copyStore(store.path(), copied);
        const std::unique_ptr<Store> d = Store::forSetting(copied);
        d->open();
        QCOMPARE(found(d.get(), "reuni"), (QStringList{QString::fromUtf8("Reunião antiga"),
                                                       QString::fromUtf8("Nova reunião")}));
    }

    // Another copy (or a tool) changing the file's schema does not make this copy's next
    // message fail: the statements are prepared over the schema as it is now.
    void messageStoredAfterAnotherCopyChangedTheSchema() {
        TempStore store;
        const std::unique_ptr<Store> c = Store::forSetting(store.path());
        c->open();
        QCOMPARE(c->scalar("SELECT count(*) FROM \"TBMsg\"").toInt(), 0);
        store.execute("CREATE INDEX \"IxOutro\" ON \"TBMsg\" (\"ASSUNTO\")");
        TableView messages(c.get(), "TBMsg");
        messages.open();
        messages.append();
        messages.field("PARA").setAsString("ana@x");
        messages.field("ASSUNTO").setAsString("depois");
        messages.post();
        QCOMPARE(store.count("TBMsg"), 1);
    }

    // Each list is read from its index alone (the rows, with their bodies, are not visited).
    void listsAreReadFromTheirIndexes_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("index");
        QTest::newRow("new and read") << "\"PARA\" = ? AND \"LIDA\" = ?"
                                      << "IxTBMsgParaLidaLista";
        QTest::newRow("sent") << "\"Usuario\" = ?"
                              << "IxTBMsgUsuarioLista";
    }

    void listsAreReadFromTheirIndexes() {
        QFETCH(QString, where);
        QFETCH(QString, index);
        TempStore store;
        const std::unique_ptr<Store> c = Store::forSetting(store.path());
        c->open();
        const QString plan =
            c->query(
                 "EXPLAIN QUERY PLAN SELECT \"ID\", \"DATA\", \"Usuario\", \"PARA\", "
                 "\"ASSUNTO\", \"LIDA\" FROM \"TBMsg\" WHERE " +
                     where + " ORDER BY \"ID\"",
                 QVector<QVariant>(where.count('?'), QString("ana@x")))
                .value(0)
                .value(3)
                .toString();
        QCOMPARE(plan, "SEARCH TBMsg USING COVERING INDEX " + index +
                           (where.contains("LIDA") ? " (PARA=? AND LIDA=?)" : " (Usuario=?)"));
    }

    // Damage found by a read is told with what to do; what is not damaged is still read.
    void damageIsToldWithWhatToDo() {
        TempStore store;
        spoil(store.path(), {kThousandsOfMessages});
        damageMiddleLeaf(store.path());
        const std::unique_ptr<Store> c = Store::forSetting(store.path());
        c->open();
        TableView accounts(c.get(), "TbCad");
        accounts.open();
        accounts.fetch();
        TableView messages(c.get(), "TBMsg");
        messages.setFilter("PARA='ana@x'");
        messages.setFiltered(true);
        messages.open();
        QCOMPARE(failureOf([&] { messages.fetch(); }), StoreError::Kind::Damaged);
        spoil(store.path(), {"INSERT INTO \"TbCad\" (\"login\") VALUES ('eva@x')"});
        QCOMPARE(errorOf([&] { accounts.refresh(); }), QString("(no error)"));
        QCOMPARE(accounts.rowCount(), 1);
    }

    // Once a copy has found the file damaged it writes into it no more, whatever the write
    // would touch: each is refused as damaged, and the file keeps what it held.
    void damagedFileRefusesEveryWrite_data() {
        QTest::addColumn<QString>("write");
        QTest::newRow("mark read") << "mark read";
        QTest::newRow("delete") << "delete";
        QTest::newRow("register") << "register";
    }

    void damagedFileRefusesEveryWrite() {
        QFETCH(QString, write);
        TempStore store;
        spoil(store.path(), {kThousandsOfMessages});
        damageMiddleLeaf(store.path());
        const std::unique_ptr<Store> c = Store::forSetting(store.path());
        c->open();
        const QString damaged =
            QString(
                "O banco de mensagens (%1) está danificado: avise o administrador, que o "
                "examina com o comando korvana-store check")
                .arg(store.path());
        TableView all(c.get(), "TBMsg");
        all.open();
        QCOMPARE(errorOf([&] { all.fetch(); }), damaged);

        // The first message is on a sound page.
        TableView first(c.get(), "TBMsg");
        first.setFilter("ID='1'");
        first.setFiltered(true);
        first.open();
        QCOMPARE(errorOf([&] { first.fetch(); }), "(no error)");
        QCOMPARE(first.rowCount(), 1);
        TableView accounts(c.get(), "TbCad");
        accounts.open();
        QCOMPARE(failureOf([&] {
                     if (write == "mark read") {
                         first.edit();
                         first.field("LIDA").setAsString("S");
                         first.post();
                     } else if (write == "delete") {
                         first.deleteCurrent();
                     } else {
                         accounts.append();
                         accounts.field("login").setAsString("eva@x");
                         accounts.post();
                     }
                 }),
                 StoreError::Kind::Damaged);
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "look");
        {
            db.setDatabaseName(store.path());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("SELECT (SELECT \"LIDA\" FROM \"TBMsg\" WHERE \"ID\" = 1), "
                           "(SELECT count(*) FROM \"TbCad\")") &&
                    q.next());
            QCOMPARE(q.value(0).toString(), "N");
            QCOMPARE(q.value(1).toInt(), 0);
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("look");
    }

    // check names what is damaged, in SQLite's words, and never sends the user to check.
    void checkNamesWhatIsDamaged_data() {
        QTest::addColumn<QString>("damaged");  // a table or index; empty: the file's schema
        QTest::addColumn<QString>("said");
        QTest::newRow("messages") << "TBMsg"
                                  << "A tabela TBMsg ou um dos índices dela está danificado (o "
                                     "SQLite informa: Page ";
        QTest::newRow("an index of the messages")
            << "IxTBMsgUsuarioLista"
            << "A tabela TBMsg ou um dos índices dela está danificado (o SQLite informa: Page ";
        QTest::newRow("accounts") << "TbCad"
                                  << "A tabela TbCad ou um dos índices dela está danificado (o "
                                     "SQLite informa: Page ";
        QTest::newRow("the schema") << ""
                                    << "O arquivo está danificado (o SQLite informa: database "
                                       "disk image is malformed)";
    }

    void checkNamesWhatIsDamaged() {
        QFETCH(QString, damaged);
        QFETCH(QString, said);
        TempStore store;
        spoil(store.path(),
              {kThousandsOfMessages,
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
               "INSERT INTO \"TbCad\" (\"login\", \"End\") SELECT printf('u%d@x', i), "
               "printf('%0300d', i) FROM n"});
        if (damaged.isEmpty()) {
            QFile file(store.path());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(100));  // past the header: the schema's own page
            file.write(QByteArray(1, '\x05') + QByteArray(200, '\xff'));
        } else {
            damageMiddleLeaf(store.path(), damaged);
        }
        QProcess tool;
        tool.start(KORVANA_STORE_TOOL, {"check", store.path()});
        QVERIFY(tool.waitForFinished(30000));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput()) +
                            QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY2(out.contains("  - " + said), qPrintable(out));
        QVERIFY2(!out.contains("korvana-store check"), qPrintable(out));
    }

    // A text longer than its column (a file does not enforce the width) is cut to it on the way,
    // as every write of the store cuts it, and the copy says how many and where.
    void copyCutsLongTextsToTheirColumn() {
        QTemporaryDir dir;
        const QString source = dir.filePath("origem.db");
        const QString destination = dir.filePath("destino.db");
        StoreAdministration::forSetting(source)->create();
        spoil(source, {QString("INSERT INTO \"TBMsg\" (\"ASSUNTO\", \"MSG\") VALUES ('%1', 'a')")
                           .arg(QString(130, u'x')),
                       "INSERT INTO \"TBMsg\" (\"ASSUNTO\", \"MSG\") VALUES ('curto', 'b')"});
        QProcess tool;
        tool.start(KORVANA_STORE_TOOL, {"copy", source, destination});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        const QString said = QString::fromUtf8(tool.readAllStandardOutput());
        QVERIFY2(said.contains("1 valor(es) mais longo(s) que a coluna no destino foram cortados "
                               "ao tamanho dela: TBMsg 1 (ASSUNTO)"),
                 qPrintable(said));
        const std::unique_ptr<Store> copied = Store::forSetting(destination);
        copied->open();
        QCOMPARE(copied->scalar("SELECT \"ASSUNTO\" FROM \"TBMsg\" WHERE \"ID\" = 1").toString(),
                 QString(100, u'x'));
        QCOMPARE(copied->scalar("SELECT \"ASSUNTO\" FROM \"TBMsg\" WHERE \"ID\" = 2").toString(),
                 "curto");
    }

    // check with no store given checks the one the program would open; where says when its
    // setting cannot be a store at all.
    void toolNamesWhatItChecks_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("setting");  // KORVANA_STORE; "@" stands for a sound store
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");  // on standard output, then on errors
        QTest::newRow("check the program's store")
            << QStringList{"check"} << "@" << 0
            << QString("O banco de mensagens @ está em ordem\nVersão do esquema: %1")
                   .arg(FileStore::knownVersion());
        QTest::newRow("where, a file") << QStringList{"where"} << "@" << 0 << "@";
        QTest::newRow("where, no database")
            << QStringList{"where"} << "postgresql://servidor" << 1
            << "postgresql://servidor\nO endereço postgresql://servidor não diz qual banco de "
               "dados do servidor usar (postgresql://servidor/banco)";
        QTest::newRow("where, misspelt scheme")
            << QStringList{"where"} << "postgresq://servidor/korvana" << 1
            << "postgresq://servidor/korvana\npostgresq://servidor/korvana não é um endereço "
               "postgresql:// nem o caminho de um arquivo (confira como o endereço começa)";
        QTest::newRow("check, misspelt scheme")
            << QStringList{"check"} << "postgresq://servidor/korvana" << 1
            << "postgresq://servidor/korvana não é um endereço postgresql:// nem o caminho de um "
               "arquivo (confira como o endereço começa)";
    }

    void toolNamesWhatItChecks() {
        QFETCH(QStringList, args);
        QFETCH(QString, setting);
        QFETCH(int, code);
        QFETCH(QString, said);
        TempStore store;
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KORVANA_STORE", QString(setting).replace("@", store.path()));
        tool.setProcessEnvironment(env);
        tool.start(KORVANA_STORE_TOOL, args);
        QVERIFY(tool.waitForFinished(30000));
        const QString out = QString::fromUtf8(tool.readAllStandardOutput()) +
                            QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(out.trimmed(), QString(said).replace("@", store.path()));
        QCOMPARE(tool.exitCode(), code);
    }
};

QTEST_GUILESS_MAIN(TstStoreFile)
#include "tst_store_file.moc"
