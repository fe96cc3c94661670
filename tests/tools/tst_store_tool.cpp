// korvana-store's commands for the accounts and the backup, run as an administrator runs them:
// on a file by a member of its group (as root, the tests hand the file to a group and run the
// tool as another user in it), on a server by the store's owner; what they did is seen through
// the program's real login window and mailbox.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "AppFixture.h"
#include "TestMain.h"
#include "ViewColumn.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"
#include "store/TableView.h"

using korvana::PasswordHash::Verdict;

namespace {

const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kBia = QStringLiteral("bia@lindqor.com.br");
constexpr gid_t kNobody = 65534;
constexpr gid_t kUsers = 100;

struct Run {
    int code = -1;
    QString out, err;
};

// Who runs the tool: the administrator (a member of the file's group, the server's owner) or
// someone without that right (a user outside the group, the copies' shared role).
enum class As { Administrator, Outsider };

}  // namespace

class ToolTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;
    TFrmPrin* startupMailbox = nullptr;

    bool root() const { return ::geteuid() == 0; }
    bool server() { return fx->store().isServer(); }

    // The setting the tool is given.
    QString setting(As who) {
        if (server())
            return who == As::Administrator ? fx->store().path() : fx->store().programPath();
        return fx->store().path();
    }

    // As root, the store file goes to the group users, which the tool's user (nobody) is in or
    // not: root is stopped by no file permission.
    void handFileToGroup() {
        if (server() || !root()) return;
        const QString file = fx->store().path();
        const QString folder = QFileInfo(file).absolutePath();
        ::chmod(QFile::encodeName(QFileInfo(folder).absolutePath()).constData(), 0711);
        ::chown(QFile::encodeName(folder).constData(), 0, kUsers);
        ::chmod(QFile::encodeName(folder).constData(), 02770);
        for (const QString& part : {file, file + "-wal", file + "-shm"}) {
            if (!QFileInfo::exists(part)) continue;
            ::chown(QFile::encodeName(part).constData(), 0, kUsers);
            ::chmod(QFile::encodeName(part).constData(), 0660);
        }
    }

    // The tool run as who over the file handed to its group refuses, saying told (empty: what
    // a missing right says on this store).
    void expectRefused(const QStringList& args, As who, const QByteArray& input, QString told) {
        handFileToGroup();
        const Run run = tool(args, who, input);
        QCOMPARE(run.code, 1);
        if (told.isEmpty()) {
            told = server() ? QStringLiteral("são administradas pelo dono dele")
                            : QStringLiteral("não pode ser aberto para gravação");
        }
        QVERIFY2(run.err.contains(told), qPrintable(run.err));
    }

    Run tool(const QStringList& args, As who = As::Administrator, const QByteArray& input = {}) {
        QProcess p;
        if (!server() && root()) {
            const bool member = who == As::Administrator;
            p.setChildProcessModifier([member] {
                const gid_t groups[] = {kUsers};
                if (::setgroups(member ? 1 : 0, groups) != 0 || ::setgid(kNobody) != 0 ||
                    ::setuid(kNobody) != 0)
                    ::_exit(99);
            });
        }
        QStringList full = args;
        // The store goes where the command's first operand is: after the command and options.
        int at = 1;
        while (at < full.size() && full[at].startsWith("--")) ++at;
        full.insert(at, setting(who));
        p.start(KORVANA_STORE_TOOL, full);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(120000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    void start() {
        fx->showLogin();
        startupMailbox = FrmPrin;
    }
    bool mailboxOpened() const {
        return FrmPrin && FrmPrin != startupMailbox && FrmPrin->isVisible();
    }
    QLabel* statusLine() { return control<QLabel>(FrmMain, "LblMSG"); }
    QString storedPassword(const QString& login) {
        return fx->store()
            .rows("TbCad", QString("\"login\" = '%1'").arg(login))
            .value(0)
            .value("senha")
            .toString();
    }
    int accountRoles() {
        if (!server()) return 0;
        return fx->store()
            .other()
            .scalar("SELECT count(*) FROM pg_roles WHERE rolname LIKE ?",
                    {fx->store().roles().prefix + "\\_u%"})
            .toInt();
    }
    // A copy of the program signed in as login, beside the one under test.
    std::unique_ptr<korvana::Store> signedInCopy(const QString& login, const QString& password) {
        std::unique_ptr<korvana::Store> copy =
            korvana::Store::forSetting(fx->store().programPath());
        copy->open();
        if (!copy->signIn(login, password)) return nullptr;
        return copy;
    }

private slots:
    void init() {
        fx = std::make_unique<AppFixture>();
        startupMailbox = nullptr;
    }
    void cleanup() { fx.reset(); }

    // A forgotten password set anew from standard input: stored as the program's hash (never
    // printed), the user signs in with it at once through the login window, the old one no
    // longer; a copy already signed in goes on.
    void newPasswordSignsIn() {
        fx->addUser(kAna, QStringLiteral("antiga"));
        const auto copy = signedInCopy(kAna, QStringLiteral("antiga"));
        QVERIFY(copy);
        handFileToGroup();
        const Run run = tool({"senha", "--stdin", kAna}, As::Administrator, "n0va senha\n");
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY(!run.out.contains("n0va") && !run.err.contains("n0va"));
        QCOMPARE(korvana::PasswordHash::verify(QStringLiteral("n0va senha"), storedPassword(kAna)),
                 Verdict::Verified);

        QCOMPARE(copy->signedIn(), kAna);
        QVERIFY(copy->query("SELECT \"ID\" FROM \"TBMsg\"").isEmpty());

        start();
        fx->signIn(kAna, QStringLiteral("antiga"));
        QVERIFY(!mailboxOpened());
        QCOMPARE(statusLine()->text(), QStringLiteral("Senha inválida"));
        fx->signIn(kAna, QStringLiteral("n0va senha"));
        QVERIFY(mailboxOpened());
        QCOMPARE(fx->boxes().count(), 0);
    }

    // What the password command refuses: nothing changes.
    void newPasswordRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("who");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("told");
        QTest::newRow("unknown login")
            << QStringList{"senha", "--stdin", "zeca@lindqor.com.br"} << int(As::Administrator)
            << QByteArray("x\n") << "não tem conta com o login zeca@lindqor.com.br";
        QTest::newRow("no right") << QStringList{"senha", "--stdin", kAna} << int(As::Outsider)
                                  << QByteArray("x\n") << QString();
        QTest::newRow("nothing on standard input")
            << QStringList{"senha", "--stdin", kAna} << int(As::Administrator) << QByteArray()
            << "Nenhuma senha foi lida";
        QTest::newRow("no terminal without --stdin")
            << QStringList{"senha", kAna} << int(As::Administrator) << QByteArray("x\nx\n")
            << "--stdin";
    }
    void newPasswordRefused() {
        QFETCH(QStringList, args);
        QFETCH(int, who);
        QFETCH(QByteArray, input);
        QFETCH(QString, told);
        if (As(who) == As::Outsider && !server() && !root())
            QSKIP("a file's right is its group's: needs root to run the tool as an outsider");
        fx->addUser(kAna, QStringLiteral("antiga"));
        const QString before = storedPassword(kAna);
        expectRefused(args, As(who), input, told);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(storedPassword(kAna), before);
    }

    // Someone leaves: the account (and a server's role) goes; the login no longer signs in; the
    // messages stay with the other person under the removed name, or go with the account; a new
    // registration of the same login sees none of them.
    void removedAccount_data() {
        QTest::addColumn<bool>("messagesToo");
        QTest::newRow("messages kept") << false;
        QTest::newRow("messages removed") << true;
    }
    void removedAccount() {
        QFETCH(bool, messagesToo);
        fx->addUser(kAna, QStringLiteral("dela"));
        fx->addUser(kBia, QStringLiteral("outra"));
        fx->store().addMessage(kBia, kAna, QStringLiteral("para ana"), QStringLiteral("segredo"));
        fx->store().addMessage(kAna, kBia, QStringLiteral("de ana"), QString());
        QCOMPARE(accountRoles(), server() ? 2 : 0);
        handFileToGroup();
        QStringList args{"remover", "--sim"};
        if (messagesToo) args << "--mensagens";
        const Run run = tool(args << kAna);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QCOMPARE(fx->store().count("TbCad", QString("\"login\" = '%1'").arg(kAna)), 0);
        QCOMPARE(accountRoles(), server() ? 1 : 0);
        const QString removed = korvana::StoreAdministration::removedName(kAna);
        QCOMPARE(fx->store().count("TBMsg"), messagesToo ? 0 : 2);
        QCOMPARE(fx->store().count("TBMsg", QString("\"PARA\" = '%1'").arg(removed)),
                 messagesToo ? 0 : 1);

        start();
        fx->signIn(kAna, QStringLiteral("dela"));
        QVERIFY(!mailboxOpened());
        QCOMPARE(statusLine()->text(), QStringLiteral("Usuário ou senha inválida!"));

        // Someone else registers the login: an empty mailbox.
        fx->addUser(kAna, QStringLiteral("nova"));
        fx->signIn(kAna, QStringLiteral("nova"));
        QVERIFY(mailboxOpened());
        for (const char* list : {"TbNoVas", "TbMSG", "TbRecebidas"})
            QCOMPARE(control<korvana::TableView>(FrmPrin, list)->rowCount(), 0);
        QCOMPARE(fx->boxes().count(), 0);
        fx->logOff();
        // The other person keeps what was sent between them.
        startupMailbox = FrmPrin;
        fx->signIn(kBia, QStringLiteral("outra"));
        QVERIFY(mailboxOpened());
        auto* sent = control<korvana::TableView>(FrmPrin, "TbMSG");
        QCOMPARE(columnOf(*sent, "PARA"), messagesToo ? QStringList() : QStringList{removed});
    }

    // The messages the removal says it removed or kept are the account's, each once: one to
    // oneself too; another's between others is not touched.
    void removalCountsEachMessageOnce_data() { removedAccount_data(); }
    void removalCountsEachMessageOnce() {
        QFETCH(bool, messagesToo);
        const QString cid = QStringLiteral("cid@lindqor.com.br");
        fx->addUser(kAna, QStringLiteral("dela"));
        fx->store().addMessage(kBia, kAna, QStringLiteral("para ana"), QString());
        fx->store().addMessage(kAna, kBia, QStringLiteral("de ana"), QString());
        fx->store().addMessage(kAna, kAna, QStringLiteral("lembrete"), QString());
        fx->store().addMessage(kBia, cid, QStringLiteral("entre outros"), QString());
        handFileToGroup();
        QStringList args{"remover", "--sim"};
        if (messagesToo) args << "--mensagens";
        const Run run = tool(args << kAna);
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QString removed = korvana::StoreAdministration::removedName(kAna);
        QVERIFY2(
            run.out.contains(
                messagesToo ? QString("; 3 mensagem(ns) removida(s) com ela")
                            : QString("; 3 mensagem(ns) ficam com o nome \"%1\"").arg(removed)),
            qPrintable(run.out));
        QCOMPARE(fx->store().count("TBMsg"), messagesToo ? 1 : 4);
        QCOMPARE(fx->store().count("TBMsg",
                                   QString("\"Usuario\" = '%1' AND \"PARA\" = '%1'").arg(removed)),
                 messagesToo ? 0 : 1);
    }

    // What removing refuses, or the administrator declines: nothing is removed.
    void removalRefused_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("who");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("told");
        QTest::newRow("unknown login")
            << QStringList{"remover", "--sim", "zeca@lindqor.com.br"} << int(As::Administrator)
            << QByteArray() << "não tem conta com o login zeca@lindqor.com.br";
        QTest::newRow("no right") << QStringList{"remover", "--sim", kAna} << int(As::Outsider)
                                  << QByteArray() << QString();
        QTest::newRow("not confirmed") << QStringList{"remover", kAna} << int(As::Administrator)
                                       << QByteArray("n\n") << "Nada foi removido";
    }
    void removalRefused() {
        QFETCH(QStringList, args);
        QFETCH(int, who);
        QFETCH(QByteArray, input);
        QFETCH(QString, told);
        if (As(who) == As::Outsider && !server() && !root())
            QSKIP("a file's right is its group's: needs root to run the tool as an outsider");
        fx->addUser(kAna, QStringLiteral("dela"));
        fx->store().addMessage(kBia, kAna, QStringLiteral("para ana"), QString());
        expectRefused(args, As(who), input, told);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(fx->store().count("TbCad"), 1);
        QCOMPARE(fx->store().count("TBMsg", QString("\"PARA\" = '%1'").arg(kAna)), 1);
        QCOMPARE(accountRoles(), server() ? 1 : 0);
    }

    // The accounts, with a password still plain (a file only keeps one) and, on a server, who is
    // connected now; never a password.
    void accountsListed() {
        fx->addUser(kAna, QStringLiteral("dela"));
        if (!server()) fx->store().addAccount(kBia, QStringLiteral("antiga-plana"));
        const auto copy = signedInCopy(kAna, QStringLiteral("dela"));
        QVERIFY(copy);
        handFileToGroup();
        const Run run = tool({"contas"});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QStringList lines = run.out.split('\n');
        QCOMPARE(lines.value(0), kAna + "\tTeste" + (server() ? "\tconectada (1)" : ""));
        if (server()) {
            QVERIFY2(run.out.contains("1 conta(s) conectada(s) agora"), qPrintable(run.out));
        } else {
            QCOMPARE(lines.value(1), kBia + "\tTeste\tsenha em texto puro");
            QVERIFY(!run.out.contains("antiga-plana"));
            QVERIFY(run.out.contains("Num arquivo não se sabe quem está conectado"));
        }
        if (!server() && !root()) return;
        const Run refused = tool({"contas"}, As::Outsider);
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.out.isEmpty(), qPrintable(refused.out));
    }

    // A backup taken while two copies write: the store as it was at one moment (each copy's
    // mark, in the first rows, names its last message, set in the same write as it was sent),
    // with every message acknowledged before it began; restored into a new store, it is all
    // there.
    void backupWhileTwoCopiesWrite() {
        TempStore& store = fx->store();
        // Enough to be read in several pages, after the marks.
        store.other().write([&] {
            for (const char* name : {"um@x", "dois@x"})
                store.other().execute(
                    "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", "
                    "\"LIDA\") VALUES (?, ?, ?, '', 'S')",
                    {kBia, kAna, QString("marca %1").arg(name)});
            for (int i = 0; i < 5000; ++i)
                store.other().execute(
                    "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"LIDA\") VALUES "
                    "(?, ?, ?, 'S')",
                    {kBia, kAna, QString("antes %1").arg(i)});
        });
        handFileToGroup();
        std::atomic<bool> stop{false};
        QMutex mutex;
        QStringList acknowledged;
        std::atomic<int> failures{0};
        QStringList failed;
        const auto writer = [&](const QString& name) {
            try {
                const std::unique_ptr<korvana::Store> copy =
                    korvana::Store::forSetting(store.path());
                copy->setBusyTimeout(30000);
                copy->open();
                for (int i = 0; !stop; ++i) {
                    const QString subject = QString("%1 %2").arg(name).arg(i);
                    copy->write([&] {
                        copy->execute("UPDATE \"TBMsg\" SET \"MSG\" = ? WHERE \"ASSUNTO\" = ?",
                                      {subject, "marca " + name});
                        copy->execute(
                            "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"LIDA\") "
                            "VALUES (?, ?, ?, 'N')",
                            {name, kAna, subject});
                    });
                    const QMutexLocker lock(&mutex);
                    acknowledged << subject;
                }
            } catch (const korvana::StoreError& e) {
                const QMutexLocker lock(&mutex);
                failed << e.text();
                ++failures;
            } catch (...) {
                ++failures;
            }
        };
        std::thread one(writer, QStringLiteral("um@x")), two(writer, QStringLiteral("dois@x"));
        const auto acknowledgedNow = [&] {
            const QMutexLocker lock(&mutex);
            return acknowledged;
        };
        const auto bothWrote = [&] {
            const QStringList now = acknowledgedNow();
            return now.contains("um@x 20") && now.contains("dois@x 20");
        };
        while (!bothWrote() && failures == 0) QThread::msleep(5);
        const QStringList before = acknowledgedNow();
        QTemporaryDir backups;
        QVERIFY(backups.isValid());
        if (root()) {
            ::chown(QFile::encodeName(backups.path()).constData(), kNobody, kUsers);
        }
        const QString backup = backups.filePath("copia.db");
        // Run while the copies write: the copy command's own time, many writes long.
        const Run run = tool({"copy", backup});
        stop = true;
        one.join();
        two.join();
        QVERIFY2(failures == 0, qPrintable(failed.join('\n')));
        QVERIFY2(run.code == 0, qPrintable(run.err));
        const QStringList after = acknowledgedNow();
        QVERIFY(after.size() > before.size());

        const QString restored = backups.filePath("restaurado.db");
        QCOMPARE(QProcess::execute(KORVANA_STORE_TOOL, {"copy", backup, restored}), 0);
        const std::unique_ptr<korvana::Store> back = korvana::Store::forSetting(restored);
        back->open();
        QStringList subjects;
        for (const korvana::StoreRow& row :
             back->query("SELECT \"ASSUNTO\" FROM \"TBMsg\" WHERE \"Usuario\" <> ? ORDER BY \"ID\"",
                         {kBia}))
            subjects << row.value(0).toString();
        for (const QString& subject : before)
            QVERIFY2(subjects.contains(subject), qPrintable(subject));
        for (const QString& subject : subjects)
            QVERIFY2(after.contains(subject), qPrintable(subject));
        // One moment of the store: each copy's mark names its last message there.
        for (const char* name : {"um@x", "dois@x"}) {
            const QString last =
                back->scalar(
                        "SELECT \"ASSUNTO\" FROM \"TBMsg\" WHERE \"Usuario\" = ? ORDER BY "
                        "\"ID\" DESC LIMIT 1",
                        {QString::fromLatin1(name)})
                    .toString();
            QCOMPARE(back->scalar("SELECT \"MSG\" FROM \"TBMsg\" WHERE \"ASSUNTO\" = ?",
                                  {QString("marca %1").arg(name)})
                         .toString(),
                     last);
        }
        QCOMPARE(back->scalar("SELECT count(*) FROM \"TBMsg\"").toInt(), 5002 + subjects.size());
    }

    // check says which version of the schema the store keeps, of a store in order too, and
    // this program's beside it when they differ.
    void checkTellsTheVersion() {
        handFileToGroup();
        const int known =
            korvana::StoreAdministration::forSetting(setting(As::Administrator))->version().known;
        QVERIFY(known >= 1);
        const Run sound = tool({"check"});
        QVERIFY2(sound.code == 0, qPrintable(sound.err));
        QCOMPARE(sound.out.split('\n').value(1), QString("Versão do esquema: %1").arg(known));
        fx->store().execute(server() ? "UPDATE \"KorvanaVersao\" SET \"Versao\" = 0"
                                     : "PRAGMA user_version = 0");
        const Run old = tool({"check"});
        QCOMPARE(old.code, 1);
        QCOMPARE(old.out,
                 QString("Versão do esquema: 0 (este programa usa a versão %1)\n").arg(known));
    }

    // What an office's administrator met: each text names the cause and the remedy.
    void officeStumbles() {
        // The staff's own check of a sound store (the copies' role sees no column of TBMsg).
        if (server()) {
            const Run staff = tool({"check"}, As::Outsider);
            QVERIFY2(staff.code == 0, qPrintable(staff.err));
        }
        // KORVANA_STORE unset in the shell: an empty operand.
        {
            QProcess p;
            p.start(KORVANA_STORE_TOOL, {"check", ""});
            p.waitForFinished(30000);
            QCOMPARE(p.exitCode(), 1);
            QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("KORVANA_STORE"));
        }
        // Plain passwords copied are hashed, and nothing is said to be cut.
        fx->store().addAccount(kAna, server() ? korvana::PasswordHash::hash("x") : "plana");
        QTemporaryDir dir;
        const QString target = dir.filePath("copia.db");
        QProcess copy;
        copy.start(KORVANA_STORE_TOOL, {"copy", fx->store().path(), target});
        copy.waitForFinished(60000);
        QCOMPARE(copy.exitCode(), 0);
        QVERIFY(!QString::fromUtf8(copy.readAllStandardOutput()).contains("cortados"));
        if (server()) return;
        // A file of an earlier version: check names the remedy, and upgrade makes what lacks.
        {
            const std::unique_ptr<korvana::Store> old = korvana::Store::forSetting(target);
            old->open();
            old->execute("DROP TABLE \"TBMsgBusca\"");
        }
        const auto run = [&](const QStringList& args) {
            QProcess p;
            p.start(KORVANA_STORE_TOOL, args);
            p.waitForFinished(60000);
            return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                       QString::fromUtf8(p.readAllStandardError())};
        };
        const Run told = run({"check", target});
        QCOMPARE(told.code, 1);
        QVERIFY2(told.err.contains("korvana-store upgrade " + target), qPrintable(told.err));
        const Run upgraded = run({"upgrade", target});
        QVERIFY2(upgraded.code == 0, qPrintable(upgraded.err));
        const Run sound = run({"check", target});
        QVERIFY2(sound.code == 0, qPrintable(sound.err));
    }
};

KORVANA_TEST_MAIN(ToolTest)
#include "tst_store_tool.moc"
