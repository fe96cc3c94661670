// A server store that goes away while copies are signed in, and comes back: one error box,
// nothing typed is lost, and the program carries on by itself when the server answers again.
// The suite runs its own throw-away server, so that stopping it disturbs no other suite.
#include <sys/socket.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <memory>
#include <thread>

#include "AppFixture.h"
#include "CutSession.h"
#include "Drivers.h"
#include "TestMain.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"
#include "store/StoreError.h"
#include "store/server/ServerStore.h"
#include "toolkit/Handler.h"

using korvana::BoxIcon;

namespace {

const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kBeto = QStringLiteral("beto@lindqor.com.br");
const QString kSenha = QStringLiteral("segredo1");
const QString kSent = QStringLiteral("Sua menssagem foi enviada com sucesso!!");
const QString kLost = QStringLiteral("A conexão com o servidor do banco de mensagens");

void server(const QString& action, const QString& folder) {
    QProcess p;
    p.start(KORVANA_PG_SCRIPT, {action, folder});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, qPrintable(p.readAllStandardError()));
}

void tick() { AppFixture::tick(FrmPrin); }

// Rows of the test's store where the condition holds, asked again once the test's own session,
// which a crash of the server ended too, is made again.
int countAfterCrash(TempStore& store, const QString& where) {
    for (int attempt = 0;; ++attempt) {
        try {
            return store.count("TBMsg", where);
        } catch (const korvana::StoreError&) {
            if (attempt == 3) throw;
        }
    }
}

void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

QStringList subjects(korvana::TableView* view) {
    QStringList out;
    const int column = view->table().indexOf("ASSUNTO");
    for (int row = 0; row < view->rowCount(); ++row) out << view->value(row, column).toString();
    return out;
}

}  // namespace

class TestServerOutage : public QObject {
    Q_OBJECT
    QTemporaryDir dir_{"/tmp/korvana-outage-XXXXXX"};  // a socket path must stay short
    QString folder_;

private:
    // The program over a fresh store with ana and beto, ana signed in through the login window
    // (with one message from beto waiting, or none).
    static std::unique_ptr<AppFixture> signedInAna(bool withMessage) {
        auto app = std::make_unique<AppFixture>();
        const QString hash = korvana::PasswordHash::hash(kSenha);
        app->store().addAccount(kAna, hash);
        app->store().addAccount(kBeto, hash);
        if (withMessage) app->store().addMessage(kBeto, kAna, "antes", "x");
        app->showLogin();
        app->signIn(kAna, kSenha);
        return app;
    }

private slots:
    void initTestCase() {
        folder_ = dir_.path() + "/server";
        // The server runs as the postgres user when the tests run as root: it must get in.
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ExeGroup | QFile::ExeOther);
        server("start", folder_);
        qputenv("KORVANA_TEST_STORE",
                QString("postgresql://postgres@/postgres?host=%1/sock&port=5432&connect_timeout=2")
                    .arg(folder_)
                    .toUtf8());
    }

    void cleanupTestCase() { server("stop", folder_); }

    void serverGoesAwayAndComesBack() {
        auto app = signedInAna(true);
        QVERIFY(FrmPrin && FrmPrin->isVisible());
        tick();
        QCOMPARE(subjects(control<korvana::TableView>(FrmPrin, "TbNoVas")), QStringList{"antes"});

        click(control<QPushButton>(FrmPrin, "BitBtn1"));
        AppFixture::settle();
        QPointer<TFrmEnviarMSG> w = FrmEnviarMSG;
        QVERIFY(w && QTest::qWaitForWindowActive(w));
        drive::compose(w, kBeto, "Durante a queda", "Nada se perde");
        app->boxes().clear();

        server("halt", folder_);
        // Ticks while the server is away: the loss is told once, not once a second.
        for (int i = 0; i < 4; ++i) tick();
        QCOMPARE(app->boxes().count(), 1);
        QVERIFY2(app->boxes().last().text.startsWith(kLost), qPrintable(app->boxes().last().text));
        // With the reason for support, never the password.
        QVERIFY(app->boxes().last().text.contains("detalhe técnico"));
        QCOMPARE(app->boxes().last().icon, BoxIcon::Error);
        QCOMPARE(app->boxes().last().title, QStringLiteral("Korvana"));
        QCOMPARE(subjects(control<korvana::TableView>(FrmPrin, "TbNoVas")),
                 QStringList{"antes"});  // the lists stay as read

        // Sending fails with that box; the window and what was typed stay.
        click(control<QPushButton>(w, "BdcEnviar"));
        AppFixture::settle();
        QCOMPARE(app->boxes().count(), 2);
        QVERIFY(app->boxes().last().text.startsWith(kLost));
        QVERIFY(w && w->isVisible());
        QCOMPARE(drive::recipients(w)->shownValue(), kBeto);
        QCOMPARE(control<korvana::DBEdit>(w, "TxtAssunto")->text(),
                 QStringLiteral("Durante a queda"));
        QCOMPARE(control<korvana::DBMemo>(w, "TxtMSG")->text(), QStringLiteral("Nada se perde"));
        tick();
        QCOMPARE(app->boxes().count(), 2);

        server("resume", folder_);
        // A row stored while no copy listened (its notice lost): the next tick, which
        // connects again, reads every list once all the same.
        app->store().execute("ALTER TABLE \"TBMsg\" DISABLE TRIGGER \"TgNotifyTBMsg\"");
        app->store().addMessage(kBeto, kAna, "sem aviso", "y");
        app->store().execute("ALTER TABLE \"TBMsg\" ENABLE TRIGGER \"TgNotifyTBMsg\"");
        tick();
        QCOMPARE(app->boxes().count(), 2);
        QCOMPARE(subjects(control<korvana::TableView>(FrmPrin, "TbNoVas")),
                 (QStringList{"antes", "sem aviso"}));

        // And sending works again from the same window, without restarting.
        click(control<QPushButton>(w, "BdcEnviar"));
        AppFixture::settle();
        QCOMPARE(app->boxes().count(), 3);
        QCOMPARE(app->boxes().last().text, kSent);
        QCOMPARE(app->store().count("TBMsg", "\"ASSUNTO\" = 'Durante a queda'"), 1);
        tick();
        QCOMPARE(subjects(control<korvana::TableView>(FrmPrin, "TbMSG")),
                 QStringList{"Durante a queda"});
        app.reset();
    }

    // The server crashes while a message is sent, and starts again a second later, recovering
    // first: the copy waits for it to say what became of the message.
    void sendThroughAServerCrash_data() {
        QTest::addColumn<bool>("committed");  // the server committed before it went down
        QTest::addColumn<QString>("told");
        QTest::newRow("committed, its answer lost") << true << kSent;
        QTest::newRow("down before COMMIT") << false << "e nada foi gravado";
    }

    void sendThroughAServerCrash() {
        QFETCH(bool, committed);
        QFETCH(QString, told);
        auto app = signedInAna(false);
        QVERIFY(FrmPrin && FrmPrin->isVisible());
        click(control<QPushButton>(FrmPrin, "BitBtn1"));
        AppFixture::settle();
        QPointer<TFrmEnviarMSG> w = FrmEnviarMSG;
        QVERIFY(w && QTest::qWaitForWindowActive(w));
        drive::compose(w, kBeto, "Na queda", "x");
        app->boxes().clear();

        const QString where = "\"ASSUNTO\" = 'Na queda'";
        std::thread back;
        const auto hook = [&](const korvana::ServerStore&, int socket) {
            if (back.joinable()) return;
            if (committed) {
                const QDeadlineTimer deadline(5000);
                while (app->store().count("TBMsg", where) == 0 && !deadline.hasExpired())
                    QThread::msleep(10);
            }
            cutSession(socket);
            server("crash", folder_);
            back = std::thread([this] {
                QThread::sleep(1);
                const QByteArray resume = QByteArray("'") + KORVANA_PG_SCRIPT + "' resume '" +
                                          folder_.toUtf8() + "' >/dev/null";
                if (std::system(resume.constData()) != 0) qWarning("the server did not start");
            });
        };
        auto& copy = static_cast<korvana::ServerStore&>(app->session().store());
        if (committed)
            copy.setCommitHooks(nullptr, hook);
        else
            copy.setCommitHooks(hook, nullptr);
        const auto reset = qScopeGuard([&] {
            if (app) copy.setCommitHooks(nullptr, nullptr);
            if (back.joinable()) back.join();
        });
        click(control<QPushButton>(w, "BdcEnviar"));
        AppFixture::settle();
        QVERIFY(back.joinable());
        back.join();
        QCOMPARE(app->boxes().count(), 1);
        QVERIFY2(app->boxes().last().text.contains(told), qPrintable(app->boxes().last().text));
        QCOMPARE(countAfterCrash(app->store(), where), committed ? 1 : 0);
        app.reset();
    }

    // The user leaves the error box of the lost server open: the timer goes on reconnecting
    // behind it, so the lists are current once the server is back, with the box still open and
    // no other box.
    void listsComeBackBehindTheOpenBox() {
        auto app = signedInAna(true);
        QVERIFY(FrmPrin && QTest::qWaitForWindowActive(FrmPrin));
        auto* novas = control<korvana::TableView>(FrmPrin, "TbNoVas");
        QCOMPARE(subjects(novas), QStringList{"antes"});
        app->boxes().clear();

        QStringList listedWhileOpen;
        int boxesWhileOpen = 0;
        bool resumed = false;
        const auto whileOpen = app->boxes().whileOpen([&](const korvana::BoxRecord&) {
            if (app->boxes().count() != 1) return;
            server("resume", folder_);
            resumed = true;
            app->store().addMessage(kBeto, kAna, "de volta", "y");
            // The mailbox's own timer, every second, while the box waits for its OK.
            QTRY_COMPARE_WITH_TIMEOUT(subjects(novas).size(), 2, 20000);
            listedWhileOpen = subjects(novas);
            boxesWhileOpen = app->boxes().count();
        });
        server("halt", folder_);
        // The next test needs the server, whatever this one found.
        const auto resume = qScopeGuard([&] {
            if (!resumed) server("resume", folder_);
        });
        QTRY_VERIFY_WITH_TIMEOUT(resumed, 20000);
        AppFixture::settle();
        QCOMPARE(app->boxes().count(), 1);
        QVERIFY2(app->boxes().last().text.startsWith(kLost), qPrintable(app->boxes().last().text));
        QCOMPARE(boxesWhileOpen, 1);
        QCOMPARE(listedWhileOpen, (QStringList{"antes", "de volta"}));
    }

    // Lists the mailbox could not read again once the server went away (as after a send, which
    // reopens them) are read by each tick that follows, which fails too: the outage was told
    // once, and those ticks stay quiet until the server is back.
    void listsLeftClosedByTheLossStayQuiet() {
        auto app = signedInAna(true);
        QVERIFY(FrmPrin && FrmPrin->isVisible());
        tick();
        app->boxes().clear();
        server("halt", folder_);
        bool resumed = false;
        const auto resume = qScopeGuard([&] {
            if (!resumed) server("resume", folder_);
        });
        korvana::guard([] { FrmPrin->ReopenLists(); });
        QCOMPARE(app->boxes().count(), 1);
        QVERIFY2(app->boxes().last().text.startsWith(kLost), qPrintable(app->boxes().last().text));
        for (int i = 0; i < 3; ++i) tick();
        QCOMPARE(app->boxes().count(), 1);

        server("resume", folder_);
        resumed = true;
        tick();
        QCOMPARE(subjects(control<korvana::TableView>(FrmPrin, "TbNoVas")), QStringList{"antes"});
        QCOMPARE(app->boxes().count(), 1);
    }

    // A server that answers nothing (a machine switched off: no refusal, each attempt waits
    // for the connect timeout) is tried by the timer only now and then, not every second; the
    // user's own send tries at once.
    void silentServerIsTriedNowAndThen() {
        auto app = signedInAna(false);
        QVERIFY(FrmPrin && FrmPrin->isVisible());
        tick();
        click(control<QPushButton>(FrmPrin, "BitBtn1"));
        AppFixture::settle();
        QPointer<TFrmEnviarMSG> w = FrmEnviarMSG;
        QVERIFY(w && QTest::qWaitForWindowActive(w));
        drive::compose(w, kBeto, "Depois do silencio", "x");
        app->boxes().clear();

        server("halt", folder_);
        QLocalServer silent;
        const QString socket = folder_ + "/sock/.s.PGSQL.5432";
        QFile::remove(socket);
        QVERIFY(silent.listen(socket));
        int attempts = 0;
        auto count = [&] {
            while (silent.waitForNewConnection(0) || silent.hasPendingConnections()) {
                QLocalSocket* s = silent.nextPendingConnection();
                if (!s) break;
                ++attempts;
                s->setParent(&silent);
            }
        };
        for (int i = 0; i < 4; ++i) {
            tick();
            count();
        }
        QCOMPARE(attempts, 1);
        QCOMPARE(app->boxes().count(), 1);
        QVERIFY(app->boxes().last().text.startsWith(kLost));

        silent.close();
        server("resume", folder_);
        click(control<QPushButton>(w, "BdcEnviar"));
        AppFixture::settle();
        QCOMPARE(app->boxes().count(), 2);
        QCOMPARE(app->boxes().last().text, kSent);
        app.reset();
    }
};

KORVANA_TEST_MAIN(TestServerOutage)
#include "tst_server_outage.moc"
