// An office with a primary server and a streaming standby: the primary dies or hangs, the
// standby is promoted, and the copies go on with it through the URI that names both: lists
// right, no message told sent that the new primary does not hold, and signing in works.
// The suite runs its own pair of throw-away servers.
#include <libpq-fe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "AppFixture.h"
#include "CutSession.h"
#include "TestMain.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"
#include "store/StoreError.h"
#include "store/server/ServerStore.h"

namespace {

const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kBeto = QStringLiteral("beto@lindqor.com.br");
const QString kSenha = QStringLiteral("segredo1");
const QString kSent = QStringLiteral("Sua menssagem foi enviada com sucesso!!");

void server(const QStringList& arguments) {
    QProcess p;
    p.start(KORVANA_PG_SCRIPT, arguments);
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, qPrintable(p.readAllStandardError()));
}

// One value of sql run as the superuser of the server whose socket is in folder.
QString ask(const QString& folder, const QString& database, const QString& sql) {
    const QString uri =
        QString("postgresql://postgres@/%1?host=%2/sock&port=5432&connect_timeout=2")
            .arg(database, folder);
    PGconn* conn = PQconnectdb(uri.toUtf8().constData());
    QString value, error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn));
    } else {
        PGresult* r = PQexec(conn, sql.toUtf8().constData());
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0)
            value = QString::fromUtf8(PQgetvalue(r, 0, 0));
        else if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
    }
    PQfinish(conn);
    if (!error.isEmpty()) qWarning("%s: %s", qPrintable(sql), qPrintable(error));
    return value;
}

void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

void tick() { AppFixture::tick(FrmPrin); }

QStringList subjects(korvana::TableView* view) {
    QStringList out;
    const int column = view->table().indexOf("ASSUNTO");
    for (int row = 0; row < view->rowCount(); ++row) out << view->value(row, column).toString();
    return out;
}

QString databaseOf(TempStore& store) { return QUrl(store.path()).path().mid(1); }

// The compose window, open with a message to Beto typed.
QPointer<TFrmEnviarMSG> compose(const QString& subject) {
    click(control<QPushButton>(FrmPrin, "BitBtn1"));
    AppFixture::settle();
    QPointer<TFrmEnviarMSG> w = FrmEnviarMSG;
    if (!w || !QTest::qWaitForWindowActive(w)) return nullptr;
    auto* recipients = control<korvana::DBLookupComboBox>(w, "TxtLocUsu");
    recipients->setCurrentIndex(recipients->findText(kBeto));
    QTest::keyClicks(control<korvana::DBEdit>(w, "TxtAssunto"), subject);
    QTest::keyClicks(control<korvana::DBMemo>(w, "TxtMSG"), "x");
    return w;
}

}  // namespace

class TestStandby : public QObject {
    Q_OBJECT
    QTemporaryDir dir_{"/tmp/korvana-standby-XXXXXX"};  // a socket path must stay short
    QString primary_, standby_;

    // Waits until the standby has replayed all the primary wrote.
    void caughtUp() {
        const QString lsn = ask(primary_, "postgres", "SELECT pg_current_wal_lsn()");
        QTRY_VERIFY_WITH_TIMEOUT(
            ask(standby_, "postgres", "SELECT pg_last_wal_replay_lsn() >= '" + lsn + "'") == "t",
            10000);
    }

    std::unique_ptr<AppFixture> signedIn() {
        auto app = std::make_unique<AppFixture>();
        const QString hash = korvana::PasswordHash::hash(kSenha);
        app->store().addAccount(kAna, hash);
        app->store().addAccount(kBeto, hash);
        app->store().addMessage(kBeto, kAna, "antes", "x");
        app->showLogin();
        app->signIn(kAna, kSenha);
        return app;
    }

private slots:
    void initTestCase() {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                               QFile::ExeGroup | QFile::ExeOther);
        primary_ = dir_.path() + "/p";
        standby_ = dir_.path() + "/s";
        // Both servers, the one that takes writes first found; the copies look no further.
        qputenv("KORVANA_TEST_STORE",
                QString("postgresql://postgres@/postgres?host=%1/sock,%2/sock&port=5432&"
                        "connect_timeout=2&target_session_attrs=read-write")
                    .arg(primary_, standby_)
                    .toUtf8());
    }

    void init() {
        server({"start", primary_});
        server({"standby", standby_, primary_});
    }

    void cleanup() {
        server({"stop", primary_});
        server({"stop", standby_});
    }

    // The primary commits a message and dies before its answer comes; the standby, which never
    // received it, is promoted and gives the same transaction ids to its own transactions. The
    // copy must not take their outcome for the message's.
    void lostCommitIsNotSettledOnAPromotedStandby() {
        auto app = signedIn();
        QVERIFY(FrmPrin && FrmPrin->isVisible());
        QPointer<TFrmEnviarMSG> w = compose("Na queda");
        QVERIFY(w);
        app->boxes().clear();
        const QString database = databaseOf(app->store());
        const QString where = "\"ASSUNTO\" = 'Na queda'";
        caughtUp();
        // The standby away while the primary commits: it never gets the message.
        server({"halt", standby_});
        bool cutThere = false;
        static_cast<korvana::ServerStore&>(app->session().store())
            .setCommitHooks(nullptr, [&](const korvana::ServerStore&, int socket) {
                if (cutThere) return;
                cutThere = true;
                QTRY_COMPARE_WITH_TIMEOUT(
                    ask(primary_, database, "SELECT count(*) FROM \"TBMsg\" WHERE " + where), "1",
                    5000);
                cutSession(socket);
                server({"crash", primary_});
                server({"resume", standby_});
                server({"promote", standby_});
                // The new primary's own transactions, with the ids the old one had given.
                for (int i = 0; i < 5; ++i) ask(standby_, database, "SELECT pg_current_xact_id()");
                ask(standby_, database, "CHECKPOINT");
            });
        click(control<QPushButton>(w, "BdcEnviar"));
        AppFixture::settle();
        QVERIFY(cutThere);
        QCOMPARE(app->boxes().count(), 1);
        QVERIFY2(app->boxes().last().text.contains("não se sabe"),
                 qPrintable(app->boxes().last().text));
        QCOMPARE(ask(standby_, database, "SELECT count(*) FROM \"TBMsg\" WHERE " + where), "0");
        // The copy goes on with the new primary.
        tick();
        QCOMPARE(subjects(control<korvana::TableView>(FrmPrin, "TbNoVas")), QStringList{"antes"});
        QVERIFY(subjects(control<korvana::TableView>(FrmPrin, "TbMSG")).isEmpty());
        app.reset();
    }

    // The primary hangs (its processes stopped: connections and statements get no answer), the
    // standby is promoted: the lists are right again within seconds, sending stores on the new
    // primary, and signing in again works.
    void frozenPrimaryGivesWayToThePromotedStandby() {
        auto app = signedIn();
        QVERIFY(FrmPrin && FrmPrin->isVisible());
        auto* store = dynamic_cast<korvana::ServerStore*>(&app->session().store());
        QVERIFY(store);
        // A hung server sends nothing and closes nothing: the copy finds it at its next look
        // beyond the notices, which here is every tick, and waits two seconds for its answer.
        store->setWaitLimit(2000);
        store->setLookEvery(1000);
        tick();
        auto* novas = control<korvana::TableView>(FrmPrin, "TbNoVas");
        QCOMPARE(subjects(novas), QStringList{"antes"});
        const QString database = databaseOf(app->store());
        QPointer<TFrmEnviarMSG> w = compose("Depois da troca");
        QVERIFY(w);
        app->boxes().clear();
        caughtUp();

        server({"freeze", primary_});
        server({"promote", standby_});
        ask(standby_, database,
            "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") "
            "VALUES ('" +
                kBeto + "', '" + kAna + "', 'no novo', 'y', 'N')");
        QElapsedTimer promoted;
        promoted.start();
        while (subjects(novas) != QStringList{"antes", "no novo"} && promoted.elapsed() < 5000) {
            tick();
            QTest::qWait(100);
        }
        QCOMPARE(subjects(novas), (QStringList{"antes", "no novo"}));
        // The copy went over to the new primary on its own: nothing to tell.
        QCOMPARE(app->boxes().count(), 0);

        click(control<QPushButton>(w, "BdcEnviar"));
        AppFixture::settle();
        QCOMPARE(app->boxes().count(), 1);
        QCOMPARE(app->boxes().last().text, kSent);
        QCOMPARE(ask(standby_, database,
                     "SELECT count(*) FROM \"TBMsg\" WHERE \"ASSUNTO\" = 'Depois da troca'"),
                 "1");

        app->logOff();
        app->signIn(kAna, kSenha);
        QVERIFY(FrmPrin && FrmPrin->isVisible());
        app.reset();
    }

    // The login window of a copy that started while no server took writes (the primary down,
    // the standby not yet promoted) signs in once one does.
    void signInOnceAServerTakesWrites() {
        auto app = std::make_unique<AppFixture>();
        const QString hash = korvana::PasswordHash::hash(kSenha);
        app->store().addAccount(kAna, hash);
        caughtUp();
        server({"crash", primary_});
        app->showLogin();
        app->signIn(kAna, kSenha);
        QVERIFY(!FrmPrin || !FrmPrin->isVisible());
        QVERIFY(app->boxes().count() > 0);
        QVERIFY2(app->boxes().last().text.startsWith("A conexão com o servidor"),
                 qPrintable(app->boxes().last().text));

        server({"promote", standby_});
        app->signIn(kAna, kSenha);
        QVERIFY(FrmPrin && FrmPrin->isVisible());
        app.reset();
    }
};

KORVANA_TEST_MAIN(TestStandby)
#include "tst_standby.moc"
