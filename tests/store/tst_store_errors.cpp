// The texts that reach the user when the store fails, each from the failure made for real.
#include <grp.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "ErrorOf.h"
#include "TempStore.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"
#include "store/TableView.h"
#include "store/file/FileStore.h"
#include "store/server/ServerStore.h"

using namespace korvana;

namespace {

// Run by the test itself in a child process: posts one message to the store as a user that
// file permissions apply to, and prints the error text (or "stored").
const char* const kUnprivilegedPost = "--post-as-unprivileged-user";
const char* const kUnprivilegedCheck = "--check-as-unprivileged-user";
constexpr int kNoUnprivilegedUser = 77;

// The text as the error box shows it: a full stop is added unless the text ends in "." or a
// character sorting before it.
QString boxed(const QString& text) {
    return text.isEmpty() || text.back().unicode() <= u'.' ? text : text + u'.';
}

void compose(TableView& view, const QString& body) {
    view.append();
    view.field("Usuario").setAsString("ana@x");
    view.field("PARA").setAsString("bob@x");
    view.field("ASSUNTO").setAsString("oi");
    view.field("MSG").setAsString(body);
    view.field("LIDA").setAsString("N");
}

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void setMode(const QString& path, mode_t mode) {
    if (::chmod(QFile::encodeName(path).constData(), mode) != 0) qFatal("chmod failed");
}

bool becomeUnprivileged() {
    if (geteuid() != 0) return true;
    // Root is not stopped by file permissions: go on as "nobody".
    const gid_t nobody = 65534;
    return setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0;
}

// Prints "open: " or "post: " and the error text, or "stored"; then, on a line of its own,
// the error's kind.
int postAsUnprivilegedUser(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!becomeUnprivileged()) return kNoUnprivilegedUser;
    QTextStream out(stdout);
    const std::unique_ptr<korvana::Store> connectionStore =
        korvana::Store::forSetting(QString::fromLocal8Bit(argv[2]));
    korvana::Store& connection = *connectionStore;
    try {
        connection.open();
    } catch (const StoreError& e) {
        out << "open: " << e.text() << '\n' << nameOf(e.kind());
        return 0;
    }
    out << "post: ";
    try {
        TableView view(&connection, "TBMsg");
        view.open();
        compose(view, "texto");
        view.post();
        out << "stored";
    } catch (const StoreError& e) {
        out << e.text() << '\n' << nameOf(e.kind());
    }
    return 0;
}

// Prints the problems korvana-store check reports, one a line.
int checkAsUnprivilegedUser(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!becomeUnprivileged()) return kNoUnprivilegedUser;
    QTextStream out(stdout);
    try {
        out << StoreAdministration::forSetting(QString::fromLocal8Bit(argv[2]))->check().join('\n');
    } catch (const StoreError& e) {
        out << "error: " << e.text();
    }
    return 0;
}

QString runUnprivileged(const char* mode, const QString& path, bool* skipped) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), path});
    if (!child.waitForFinished(30000)) return "(child did not finish)";
    *skipped = child.exitCode() == kNoUnprivilegedUser;
    if (child.exitCode() != 0 && !*skipped) return "(child failed)";
    return QString::fromUtf8(child.readAllStandardOutput());
}

}  // namespace

class TstStoreErrors : public QObject {
    Q_OBJECT

private slots:
    // What each store makes of the failures it is told of: SQLite's result codes (extended
    // ones by their primary code) and the server's SQLSTATEs.
    void rawFailuresHaveTheirKinds_data() {
        QTest::addColumn<bool>("server");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("state");
        QTest::addColumn<StoreError::Kind>("kind");
        const auto file = [](const char* name, int code, StoreError::Kind kind) {
            QTest::newRow(name) << false << code << QString() << kind;
        };
        using Kind = StoreError::Kind;
        file("SQLITE_BUSY", SQLITE_BUSY, Kind::Busy);
        file("SQLITE_BUSY_SNAPSHOT", SQLITE_BUSY_SNAPSHOT, Kind::Busy);
        file("SQLITE_LOCKED", SQLITE_LOCKED, Kind::Busy);
        file("SQLITE_READONLY", SQLITE_READONLY, Kind::ReadOnly);
        file("SQLITE_READONLY_DBMOVED", SQLITE_READONLY_DBMOVED, Kind::ReadOnly);
        file("SQLITE_CORRUPT", SQLITE_CORRUPT, Kind::Damaged);
        file("SQLITE_CORRUPT_INDEX", SQLITE_CORRUPT_INDEX, Kind::Damaged);
        file("SQLITE_NOTADB", SQLITE_NOTADB, Kind::NotOurs);
        file("SQLITE_TOOBIG", SQLITE_TOOBIG, Kind::Invalid);
        file("SQLITE_CONSTRAINT_UNIQUE", SQLITE_CONSTRAINT_UNIQUE, Kind::Taken);
        file("SQLITE_CONSTRAINT_PRIMARYKEY", SQLITE_CONSTRAINT_PRIMARYKEY, Kind::Invalid);
        file("SQLITE_CONSTRAINT_CHECK", SQLITE_CONSTRAINT_CHECK, Kind::Invalid);
        file("SQLITE_IOERR", SQLITE_IOERR, Kind::Failed);
        file("SQLITE_FULL", SQLITE_FULL, Kind::Failed);
        file("SQLITE_CANTOPEN", SQLITE_CANTOPEN, Kind::Failed);
        file("SQLITE_ERROR", SQLITE_ERROR, Kind::Failed);
        const auto server = [](const char* state, StoreError::Kind kind) {
            QTest::newRow(state) << true << 0 << QString::fromLatin1(state) << kind;
        };
        server("08006", Kind::Lost);  // connection failure
        server("57P01", Kind::Lost);  // the server shuts down
        server("57P03", Kind::Lost);  // the server is starting up
        server("28P01", Kind::Refused);
        server("28000", Kind::Refused);
        server("42501", Kind::Refused);
        server("55P03", Kind::Busy);
        server("40001", Kind::Busy);
        server("40P01", Kind::Busy);
        server("53300", Kind::Busy);
        server("23505", Kind::Taken);
        server("23514", Kind::Invalid);
        server("22001", Kind::Invalid);
        server("KV002", Kind::Invalid);
        server("42883", Kind::NeedsUpgrade);
        server("42703", Kind::NeedsUpgrade);
        server("3D000", Kind::Missing);
        server("57014", Kind::Failed);
        server("53100", Kind::Failed);
        server("42P01", Kind::Failed);
        server("XX000", Kind::Failed);
    }

    void rawFailuresHaveTheirKinds() {
        QFETCH(bool, server);
        QFETCH(int, code);
        QFETCH(QString, state);
        QFETCH(StoreError::Kind, kind);
        QCOMPARE(server ? ServerStore::kindOf(state) : FileStore::kindOf(code), kind);
    }

    void openFailures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // "sqlite": another program's database
        QTest::addColumn<QString>("expected");
        QTest::addColumn<StoreError::Kind>("kind");
        QTest::newRow("missing")
            << "nada/LindqorBD.db" << QByteArray()
            << "O banco de mensagens (%1) não foi encontrado; ele é criado com o comando "
               "korvana-store init."
            << StoreError::Kind::Missing;
        QTest::newRow("random bytes")
            << "lixo.db" << QByteArray(4096, '\x5a')
            << "O arquivo %1 não é um banco de mensagens do Korvana." << StoreError::Kind::NotOurs;
        QTest::newRow("other database")
            << "outro.db" << QByteArray("sqlite")
            << "O arquivo %1 não é um banco de mensagens do Korvana." << StoreError::Kind::NotOurs;
    }

    void openFailures() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QFETCH(StoreError::Kind, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (content == "sqlite") {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other");
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec("CREATE TABLE clientes (id INTEGER, nome TEXT)"));
                db.close();
            }
            QSqlDatabase::removeDatabase("other");
        } else if (!content.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QByteArray before = contentOf(path);

        const std::unique_ptr<korvana::Store> connectionStore = korvana::Store::forSetting(path);
        korvana::Store& connection = *connectionStore;
        const StoreFailure failure = failureOf([&] { connection.open(); });
        QCOMPARE(boxed(failure.text), expected.arg(path));
        QCOMPARE(failure, kind);
        QVERIFY(!connection.isOpen());
        QCOMPARE(contentOf(path), before);  // nothing created, nothing written
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 content.isNull() ? QStringList() : QStringList{name});
    }

    // Another copy holds the write lock for longer than this copy waits.
    void writeLockHeldByAnotherCopy() {
        TempStore store;
        const std::unique_ptr<korvana::Store> connectionStore =
            korvana::Store::forSetting(store.path());
        korvana::Store& connection = *connectionStore;
        connection.setBusyTimeout(100);
        connection.open();
        TableView view(&connection, "TBMsg");
        view.open();
        compose(view, "texto");

        const StoreFailure failure = failureOf([&] { store.other().write([&] { view.post(); }); });
        QCOMPARE(failure, StoreError::Kind::Busy);
        QCOMPARE(boxed(failure.text),
                 QString("O banco de mensagens (%1) está ocupado por outra cópia do "
                         "Korvana; tente de novo em instantes.")
                     .arg(store.path()));
        QCOMPARE(store.count("TBMsg"), 0);

        // Once the other copy lets go, trying again stores the row that was kept pending.
        view.post();
        QCOMPARE(store.count("TBMsg"), 1);
    }

    void diskFull() {
        TempStore store;
        const std::unique_ptr<korvana::Store> connectionStore =
            korvana::Store::forSetting(store.path());
        korvana::Store& connection = *connectionStore;
        connection.open();
        // The store may not grow beyond the pages it has now, as on a full disk.
        const int pages = connection.scalar("PRAGMA page_count").toInt();
        QVERIFY(pages > 0);
        connection.query(QString("PRAGMA max_page_count = %1").arg(pages));

        TableView view(&connection, "TBMsg");
        view.open();
        compose(view, QString(1 << 20, u'x'));
        QCOMPARE(boxed(errorOf([&] { view.post(); })),
                 QString("Não há espaço para gravar no banco de mensagens (%1): libere espaço em "
                         "disco.")
                     .arg(store.path()));
        QCOMPARE(store.count("TBMsg"), 0);
    }

    // A disk that is full before the store is opened: the same text as a post on a full disk.
    void diskFullAtOpen() {
        QTemporaryDir dir;
        const QString mount = dir.filePath("cheio");
        QVERIFY(QDir().mkpath(mount));
        if (::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=512k") != 0)
            QSKIP("needs a small file system of its own (mount as root)");
        auto unmount =
            qScopeGuard([&] { ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH); });
        const QString path = mount + "/LindqorBD.db";
        StoreAdministration::forSetting(path)->create();
        {
            // The rest of the disk taken by something else.
            QFile filler(mount + "/outro");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        const std::unique_ptr<Store> c = Store::forSetting(path);
        QCOMPARE(boxed(errorOf([&] { c->open(); })),
                 QString("Não há espaço para gravar no banco de mensagens (%1): libere espaço em "
                         "disco.")
                     .arg(path));
    }

    void noWritePermission_data() {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("group");     // of file and folder; empty: root's
        QTest::addColumn<QString>("expected");  // the stage that failed and its text
        QTest::addColumn<QString>("checked");   // what korvana-store check reports
        QTest::addColumn<QString>("kind");      // of the error
        const QString readOnly =
            "Não é permitido gravar no banco de mensagens (%1): é preciso permissão de gravação "
            "no arquivo e na pasta dele.";
        // Said at open, before anything is typed.
        QTest::newRow("read-only file")
            << 0444 << 0777 << ""
            << "open: " + readOnly
            << "O arquivo pode ser lido, mas não gravado, por este usuário: o Korvana não "
               "consegue gravar nele\nQualquer usuário desta máquina pode ler o arquivo "
               "(permissões 444); só o dono e o grupo dele deveriam (chmod 660)"
            << "ReadOnly";
        // The write-ahead log cannot be made next to the file: not even reading works.
        QTest::newRow("read-only folder") << 0666 << 0555 << ""
                                          << "open: " + readOnly << QString() << "ReadOnly";
        // A user already in the store's group is stopped by the mode, not by the group.
        QTest::newRow("read-only file of the user's group")
            << 0440 << 02770 << "nogroup"
            << "open: " + readOnly << QString() << "ReadOnly";
        QTest::newRow("read-only folder of the user's group")
            << 0660 << 02550 << "nogroup"
            << "open: " + readOnly << QString() << "ReadOnly";
        // The machine's shared store, for a user outside its group: the path and the group.
        const QString outsideGroup =
            "open: O banco de mensagens (%1) não pode ser aberto para gravação por este usuário: "
            "peça ao administrador para incluí-lo no grupo users (como root: adduser nobody users) "
            "e entre de novo no sistema.";
        QTest::newRow("folder of a group")
            << 0660 << 02770 << "users" << outsideGroup << QString() << "Refused";
        QTest::newRow("file of a group")
            << 0660 << 02775 << "users" << outsideGroup << QString() << "Refused";
        // One that this user can still read is checked all the same.
        // Check says it once, not again as the reason why the rest was not checked.
        QTest::newRow("file of a group, checked")
            << 0660 << 02775 << "users" << outsideGroup
            << outsideGroup.mid(6).chopped(1) + "\nAs demais verificações não puderam ser feitas"
            << "Refused";
        QTest::newRow("readable file of a group")
            << 0664 << 02775 << "users" << outsideGroup
            << outsideGroup.mid(6).chopped(1) +
                   "\nQualquer usuário desta máquina pode ler o arquivo (permissões 664); só o "
                   "dono e o grupo dele deveriam (chmod 660)\nAs demais verificações não "
                   "puderam ser feitas: " +
                   readOnly.chopped(1)
            << "Refused";
        QTest::newRow("unreadable file")
            << 0000 << 0777 << ""
            << "open: Não foi possível abrir o banco de mensagens (%1): confira se o arquivo e a "
               "pasta dele podem ser lidos e gravados."
            << QString() << "Failed";
    }

    void noWritePermission() {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(QString, group);
        QFETCH(QString, expected);
        QFETCH(QString, checked);
        QFETCH(QString, kind);
        TempStore store;
        const QString folder = QFileInfo(store.path()).absolutePath();
        if (!group.isEmpty()) {
            const struct group* entry = ::getgrnam(group.toLocal8Bit().constData());
            if (geteuid() != 0 || !entry) QSKIP("needs root and the group to hand the store to");
            for (const QString& path : {folder, store.path()})
                QVERIFY(::chown(QFile::encodeName(path).constData(), 0, entry->gr_gid) == 0);
        }
        setMode(QFileInfo(folder).absolutePath(), 0755);
        setMode(folder, folderMode);
        setMode(store.path(), fileMode);
        const auto restore = [&] {
            setMode(folder, 0700);
            setMode(store.path(), 0600);
        };
        auto guard = qScopeGuard(restore);

        bool skipped = false;
        const QString posted = runUnprivileged(kUnprivilegedPost, store.path(), &skipped);
        if (skipped) {
            QSKIP(
                "running as root, which file permissions do not stop, and no other user to "
                "switch to");
        }
        QCOMPARE(boxed(posted.section('\n', 0, 0)), expected.arg(store.path()));
        QCOMPARE(posted.section('\n', 1), kind);
        if (!checked.isNull()) {
            QCOMPARE(runUnprivileged(kUnprivilegedCheck, store.path(), &skipped),
                     QString(checked).replace("%1", store.path()));
        }
        restore();
        QCOMPARE(store.count("TBMsg"), 0);
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], kUnprivilegedPost) == 0) {
        return postAsUnprivilegedUser(argc, argv);
    }
    if (argc == 3 && qstrcmp(argv[1], kUnprivilegedCheck) == 0) {
        return checkAsUnprivilegedUser(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TstStoreErrors test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_store_errors.moc"
