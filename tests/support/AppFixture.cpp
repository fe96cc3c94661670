#include "AppFixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "app/Startup.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"
#include "toolkit/Application.h"
#include "toolkit/Settings.h"

using korvana::BoxAnswer;
using korvana::BoxRecord;

AttentionRecorder::AttentionRecorder() {
    korvana::Attention::setRecorder(
        [this](const korvana::AttentionRequest& request) { requests_.append(request); });
}

AttentionRecorder::~AttentionRecorder() { korvana::Attention::setRecorder(nullptr); }

int AttentionRecorder::count(korvana::AttentionRequest::Kind kind) const {
    int n = 0;
    for (const auto& request : requests_) n += request.kind == kind ? 1 : 0;
    return n;
}

korvana::AttentionRequest AttentionRecorder::lastNotification() const {
    for (auto it = requests_.crbegin(); it != requests_.crend(); ++it)
        if (it->kind == korvana::AttentionRequest::Kind::Notification) return *it;
    return {};
}

AppFixture::AppFixture(StoreState state) : store_(std::make_unique<TempStore>()) {
    storePath_ = state == StoreState::Present ? store_->programPath()
                                              : store_->path() + QStringLiteral(".missing");
    qputenv("KORVANA_STORE", storePath_.toUtf8());
    korvana::Settings::reload();
    auto* app = korvana::Application::instance();
    app->setQuitOnTerminate(false);
    app->resetTerminateRequest();
    korvana::createWindows();
    store_->setWatched([] { return FrmMain ? FrmMain->Conect : nullptr; });
}

AppFixture::~AppFixture() {
    korvana::destroyWindows();
    settle();
    qunsetenv("KORVANA_STORE");
    korvana::Settings::reload();
}

void AppFixture::showLogin() {
    FrmMain->showMaximized();
    FrmMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FrmMain));
}

void AppFixture::signIn(const QString& login, const QString& password) {
    FrmMain->TxtLogin->clear();
    FrmMain->TxtSenha->clear();
    QTest::keyClicks(FrmMain->TxtLogin, login);
    QTest::keyClicks(FrmMain->TxtSenha, password);
    QTest::mouseClick(FrmMain->BdcAcessar, Qt::LeftButton);
    settle();
}

bool AppFixture::readFirstNewMessage() {
    TFrmPrin* mailbox = FrmPrin;
    mailbox->PageControl1->setCurrentWidget(mailbox->Novas);
    korvana::DBGrid* grid = mailbox->DBGNovas;
    bool shown = false;
    QTimer::singleShot(0, [&shown] {
        if (FrmLerMSG && FrmLerMSG->isModalShowing()) {
            shown = true;
            FrmLerMSG->close();
        }
    });
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                       grid->visualRect(grid->model()->index(0, 0)).center());
    settle();
    mailbox->Timer1Timer();
    settle();
    return shown;
}

void AppFixture::logOff() {
    FrmPrin->LblLogoutClick();
    settle();
}

qint64 AppFixture::addUser(const QString& login, const QString& password) {
    return store_->addAccount(login, korvana::PasswordHash::hash(password));
}

void AppFixture::settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
