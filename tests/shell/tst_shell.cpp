#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <memory>

#include "AppFixture.h"
#include "TestMain.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntPrin.h"
#include "toolkit/Application.h"

using korvana::BoxIcon;

namespace {

const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kSenha = QStringLiteral("certa");

korvana::Application* app() { return korvana::Application::instance(); }

}  // namespace

class ShellTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;

    void signInAna() {
        fx->addUser(kAna, kSenha);
        fx->showLogin();
        QPointer<TFrmPrin> before = FrmPrin;
        fx->signIn(kAna, kSenha);
        QVERIFY(FrmPrin != before);
        QVERIFY(QTest::qWaitForWindowActive(FrmPrin));
    }

private slots:
    void init() { fx = std::make_unique<AppFixture>(); }
    void cleanup() { fx.reset(); }

    void loginWindowAtStart() {
        QCOMPARE(FrmMain->windowTitle(), QStringLiteral("Korvana"));
        QCOMPARE(FrmMain->size(), QSize(688, 446));
        QVERIFY(!(FrmMain->windowFlags() & Qt::WindowStaysOnTopHint));
        QVERIFY(!FrmPrin->isVisible());
        fx->showLogin();
        QVERIFY(FrmMain->isMaximized());
        QVERIFY(FrmMain->PodeFechar);
        QVERIFY(FrmMain->TempoCor->isActive());
        QVERIFY(FrmMain->TbUsu->active());
        QCOMPARE(fx->boxes().count(), 0);
    }

    void loginCloseFollowsSignIn() {
        signInAna();
        QVERIFY(!FrmMain->PodeFechar);
        QVERIFY(!FrmMain->close());
        QVERIFY(FrmMain->isVisible());
        QVERIFY(!app()->terminateRequested());

        FrmPrin->LblLogoutClick();
        AppFixture::settle();
        QVERIFY(FrmMain->PodeFechar);
        QVERIFY(FrmMain->close());
        QVERIFY(app()->terminateRequested());
        QCOMPARE(fx->boxes().count(), 0);
    }

    void loginCloseWithoutSignIn() {
        fx->showLogin();
        QVERIFY(FrmMain->close());
        QVERIFY(app()->terminateRequested());
    }

    void closingMailboxEnds() {
        signInAna();
        QVERIFY(FrmPrin->close());
        QVERIFY(app()->terminateRequested());
        QVERIFY(!FrmPrin->Timer1->isActive());
        QVERIFY(FrmMain != nullptr);
        QCOMPARE(fx->boxes().count(), 0);
    }

    void missingStore() {
        fx.reset();
        fx = std::make_unique<AppFixture>(AppFixture::StoreState::Missing);
        const QString path = fx->storePath();
        // The connection, then each of the start-up mailbox's three views.
        QCOMPARE(fx->boxes().count(), 4);
        for (const auto& box : fx->boxes().boxes()) {
            QCOMPARE(box.title, QStringLiteral("Korvana"));
            QCOMPARE(box.icon, BoxIcon::Error);
            QVERIFY(!box.text.isEmpty());
        }
        fx->showLogin();
        QVERIFY(FrmMain->isVisible());
        // Becoming active tries to open the account view again.
        QCOMPARE(fx->boxes().count(), 5);
        QVERIFY(!FrmMain->TbUsu->active());
        QVERIFY(!app()->terminateRequested());
        // Nothing was created: neither the store nor a journal beside it.
        const QFileInfo missing(path);
        QCOMPARE(missing.dir().entryList({missing.fileName() + "*"}, QDir::AllEntries), {});
    }

    void handlerErrorIsShownAndProgramGoesOn() {
        // A plain password makes sign-in write; the store refuses the write.
        fx->store().addAccount(kAna, kSenha);
        fx->store().execute(
            "CREATE TRIGGER refuse BEFORE UPDATE ON TbCad BEGIN SELECT RAISE(ABORT, 'recusado'); "
            "END");
        fx->showLogin();
        QPointer<TFrmPrin> before = FrmPrin;
        fx->signIn(kAna, kSenha);
        QCOMPARE(fx->boxes().count(), 1);
        QCOMPARE(fx->boxes().last().title, QStringLiteral("Korvana"));
        QCOMPARE(fx->boxes().last().icon, BoxIcon::Error);
        QVERIFY(fx->boxes().last().text.contains("recusado"));
        QCOMPARE(FrmPrin, before.data());
        QVERIFY(!FrmMain->TbUsu->filtered());
        QCOMPARE(FrmMain->TbUsu->state(), korvana::TableView::State::Browse);
        QVERIFY(!app()->terminateRequested());

        fx->store().execute("DROP TRIGGER refuse");
        fx->signIn(kAna, kSenha);
        QVERIFY(FrmPrin != before);
        QVERIFY(FrmPrin->isVisible());
        QCOMPARE(fx->boxes().count(), 1);
    }
};

KORVANA_TEST_MAIN(ShellTest)
#include "tst_shell.moc"
