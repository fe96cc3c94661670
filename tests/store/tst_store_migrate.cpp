// A next version of the file's schema, as the next feature would add it: one more numbered
// migration (this test's own resource), which every store of an earlier shape takes at open.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include "TempStore.h"
#include "ViewColumn.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"
#include "store/TableView.h"
#include "store/file/FileStore.h"

using namespace korvana;

namespace {

// Statements of the test's own on the file; the first result of the last one.
QVariant onFile(const QString& path, const QStringList& statements) {
    QVariant last;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        db.setDatabaseName(path);
        if (!db.open()) qFatal("fixture: %s", qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        for (const QString& sql : statements) {
            if (!q.exec(sql)) qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            last = q.next() ? q.value(0) : QVariant();
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("fixture");
    return last;
}

QStringList withoutChangeRecord() {
    QStringList drop{"DROP TABLE \"TbMudanca\""};
    for (const char* table : {"TbCad", "TBMsg"})
        for (const char* event : {"Insert", "Update", "Delete"})
            drop << QString("DROP TRIGGER \"TgMudanca%1%2\"").arg(table, event);
    return drop;
}

const QStringList kWithoutSearchIndex{
    "DROP TRIGGER \"TgBuscaTBMsgInsert\"", "DROP TRIGGER \"TgBuscaTBMsgUpdate\"",
    "DROP TRIGGER \"TgBuscaTBMsgDelete\"", "DROP TABLE \"TBMsgBusca\"",
    "DROP VIEW \"TBMsgBuscaConteudo\""};

// The first version's search index, of the messages' words alone.
const QStringList kWordsOnlySearchIndex{
    "CREATE VIRTUAL TABLE \"TBMsgBusca\" USING fts5(\"ASSUNTO\", \"MSG\", content='TBMsg', "
    "content_rowid='ID', tokenize=\"unicode61 remove_diacritics 2 categories 'L* N* Co M*'\", "
    "prefix='2 3')",
    "CREATE TRIGGER \"TgBuscaTBMsgInsert\" AFTER INSERT ON \"TBMsg\" BEGIN INSERT INTO "
    "\"TBMsgBusca\" (rowid, \"ASSUNTO\", \"MSG\") VALUES (NEW.\"ID\", NEW.\"ASSUNTO\", "
    "NEW.\"MSG\"); END",
    "INSERT INTO \"TBMsgBusca\" (\"TBMsgBusca\") VALUES ('rebuild')"};

}  // namespace

class TstStoreMigrate : public QObject {
    Q_OBJECT

private slots:
    // Every earlier shape, made from a store of this version by taking back what came after:
    // the version's column, then the version itself, then what the repairs of before add.
    void everyEarlierShapeTakesTheNextVersion_data() {
        QTest::addColumn<QStringList>("back");
        const QStringList first{"ALTER TABLE \"TBMsg\" DROP COLUMN \"LidaEm\""};
        const QStringList unnumbered = first + QStringList{"PRAGMA user_version = 0"};
        QTest::newRow("second version") << (first + QStringList{"PRAGMA user_version = 2"});
        QTest::newRow("first version") << (first + kWithoutSearchIndex + kWordsOnlySearchIndex +
                                           QStringList{"PRAGMA user_version = 1"});
        QTest::newRow("before the version") << unnumbered;
        QTest::newRow("before the search index") << (unnumbered + kWithoutSearchIndex);
        QTest::newRow("before the change record")
            << (unnumbered + kWithoutSearchIndex + withoutChangeRecord());
    }
    void everyEarlierShapeTakesTheNextVersion() {
        QFETCH(QStringList, back);
        QCOMPARE(FileStore::knownVersion(), 3);
        TempStore store;
        QCOMPARE(onFile(store.path(), {"PRAGMA user_version"}).toInt(), 3);
        store.addMessage("bob@x", "ana@x", "antes", "de março");
        onFile(store.path(), back);
        QVERIFY(!StoreAdministration::forSetting(store.path())->check().isEmpty());

        const std::unique_ptr<Store> c = Store::forSetting(store.path());
        c->open();
        QCOMPARE(onFile(store.path(), {"PRAGMA user_version"}).toInt(), 3);
        QCOMPARE(onFile(store.path(),
                        {"SELECT count(*) FROM pragma_table_info('TBMsg') WHERE name = 'LidaEm'"})
                     .toInt(),
                 1);
        QCOMPARE(StoreAdministration::forSetting(store.path())->check(), QStringList{});
        store.addMessage("bob@x", "ana@x", "depois", "");
        TableView view(c.get(), "TBMsg");
        view.setFilter("PARA='ana@x'");
        view.setFiltered(true);
        view.open();
        view.fetch();
        QCOMPARE(columnOf(view, "ASSUNTO"), (QStringList{"antes", "depois"}));
        view.setSearch("marco");
        view.fetch();
        QCOMPARE(columnOf(view, "ASSUNTO"), QStringList{"antes"});
    }

    // Which columns a store of each version must have, for a program whose messages gained a
    // column after the first version: a store of before the version still has the first's.
    void columnsOfEachVersion_data() {
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("fits");
        const QStringList first{"ID", "Usuario", "PARA", "ASSUNTO", "MSG", "LIDA", "DATA"};
        QTest::newRow("before the version, the first's") << first << 0 << true;
        QTest::newRow("before the version, one more")
            << (first + QStringList{"LidaEm"}) << 0 << false;
        QTest::newRow("before the version, one less") << first.mid(1) << 0 << false;
        QTest::newRow("an older version") << first << 1 << true;
        QTest::newRow("this version without its column") << first << 2 << false;
        QTest::newRow("this version") << (first + QStringList{"LidaEm"}) << 2 << true;
        QTest::newRow("this version and a test's")
            << (first + QStringList{"LidaEm", "Outra"}) << 2 << true;
    }
    void columnsOfEachVersion() {
        QFETCH(QStringList, columns);
        QFETCH(int, version);
        QFETCH(bool, fits);
        TableDef later = Schema::tbMsg();
        later.columns << ColumnDef{"LidaEm", ColumnType::DateTime, 0, true, false};
        QCOMPARE(Schema::columnsFit(later, columns, version, 2), fits);
    }

    // A store of a version this program does not know is refused, naming both versions, and
    // left as it is; check says the same.
    void newerVersionIsRefused() {
        TempStore store;
        onFile(store.path(),
               {"ALTER TABLE \"TBMsg\" ADD COLUMN \"Outra\" TEXT", "PRAGMA user_version = 4"});
        const std::unique_ptr<Store> c = Store::forSetting(store.path());
        const QString expected = QString(
                                     "O banco de mensagens (%1) é da versão 4, mais nova que a "
                                     "versão 3 que este programa conhece: atualize o Korvana "
                                     "para usá-lo")
                                     .arg(store.path());
        try {
            c->open();
            QFAIL("opened");
        } catch (const StoreError& e) {
            QCOMPARE(e.text(), expected);
        }
        QCOMPARE(onFile(store.path(), {"PRAGMA user_version"}).toInt(), 4);
        try {
            StoreAdministration::forSetting(store.path())->check();
            QFAIL("checked");
        } catch (const StoreError& e) {
            QCOMPARE(e.text(), expected);
        }
    }

    // Check names the version a store of before has, and what takes it to this one.
    void checkNamesTheVersion() {
        TempStore store;
        onFile(store.path(),
               {"ALTER TABLE \"TBMsg\" DROP COLUMN \"LidaEm\"", "PRAGMA user_version = 1"});
        QCOMPARE(StoreAdministration::forSetting(store.path())->check(),
                 QStringList{QString("O banco de mensagens é da versão 1 e este programa usa a "
                                     "versão 3: korvana-store upgrade %1 (ou abrir o Korvana) o "
                                     "atualiza")
                                 .arg(store.path())});
        StoreAdministration::forSetting(store.path())->upgrade();
        QCOMPARE(StoreAdministration::forSetting(store.path())->check(), QStringList{});
    }
};

QTEST_GUILESS_MAIN(TstStoreMigrate)
#include "tst_store_migrate.moc"
