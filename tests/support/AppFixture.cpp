/*
 * Runs the program's session and windows inside a test, on a temporary store reached through
 * KORVANA_STORE, and undoes that set-up on destruction. The recorders are members, so they are
 * installed before the constructor body makes the windows and stay until the destructor body has
 * destroyed them. The input helpers find controls by name in the global windows, send real key and
 * mouse events, and settle, so that a check made next sees the result.
 */
#include "AppFixture.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "accounts/UntKorvana.h"
#include "app/Startup.h"
#include "messaging/UntLerMSG.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"
#include "toolkit/Application.h"
#include "toolkit/Settings.h"

using korvana::BoxAnswer;
using korvana::BoxRecord;

AttentionRecorder::AttentionRecorder() {
    // The callback holds this object's address, so the destructor has to take it out again.
    korvana::Application::instance()->setAttentionRecorder(
        [this](const korvana::AttentionRequest& request) { requests_.append(request); });
}

AttentionRecorder::~AttentionRecorder() {
    korvana::Application::instance()->setAttentionRecorder(nullptr);
}

int AttentionRecorder::count(korvana::AttentionRequest::Kind kind) const {
    int n = 0;
    for (const auto& request : requests_) n += request.kind == kind ? 1 : 0;
    return n;
}

korvana::AttentionRequest AttentionRecorder::lastNotification() const {
    // Searches from the newest request back, which skips alerts that came after the last
    // notification.
    for (auto it = requests_.crbegin(); it != requests_.crend(); ++it)
        if (it->kind == korvana::AttentionRequest::Kind::Notification) return *it;
    return {};
}

AppFixture::AppFixture(StoreState state) : AppFixture(std::make_unique<TempStore>(), state) {}

AppFixture::AppFixture(std::unique_ptr<TempStore> store, StoreState state)
    : store_(std::move(store)) {
    // Missing still makes the temporary store; only the path given to the program differs from it.
    storePath_ = state == StoreState::Present ? store_->programPath()
                                              : store_->path() + QStringLiteral(".missing");
    // Comes before the reload and before the session, which is made from the reloaded setting.
    qputenv("KORVANA_STORE", storePath_.toUtf8());
    korvana::Settings::reload();
    auto* app = korvana::Application::instance();
    app->setQuitOnTerminate(false);
    app->resetTerminateRequest();
    // As the program starts: the session from the store setting, then the windows.
    session_ = std::make_unique<korvana::Session>(korvana::Settings::storeConnection());
    korvana::createWindows(*session_);
    store_->setWatched([this] { return &session_->store(); });
}

AppFixture::~AppFixture() {
    // The windows were made on the session, so they go first, and settle() runs their deferred
    // deletes while it still exists.
    korvana::destroyWindows();
    settle();
    session_.reset();
    qunsetenv("KORVANA_STORE");
    korvana::Settings::reload();
}

void AppFixture::showLogin() {
    FrmMain->showMaximized();
    FrmMain->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FrmMain));
}

void AppFixture::signIn(const QString& login, const QString& password) {
    auto* loginInput = control<QLineEdit>(FrmMain, "TxtLogin");
    auto* passwordInput = control<QLineEdit>(FrmMain, "TxtSenha");
    loginInput->clear();
    passwordInput->clear();
    QTest::keyClicks(loginInput, login);
    QTest::keyClicks(passwordInput, password);
    QTest::mouseClick(control<QPushButton>(FrmMain, "BdcAcessar"), Qt::LeftButton);
    settle();
}

bool AppFixture::readFirstNewMessage() {
    TFrmPrin* mailbox = FrmPrin;
    auto* grid = control<korvana::DBGrid>(mailbox, "DBGNovas");
    // Brings the grid's page to the front so that the double-click lands on a visible row.
    control<QTabWidget>(mailbox, "PageControl1")->setCurrentWidget(grid->parentWidget());
    const bool shown = whileModal<TFrmLerMSG>([grid] {
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                           grid->visualRect(grid->model()->index(0, 0)).center());
    });
    settle();
    tick(mailbox);
    return shown;
}

void AppFixture::logOff() {
    QTest::mouseClick(control<QPushButton>(FrmPrin, "LblLogout"), Qt::LeftButton);
    settle();
}

qint64 AppFixture::addUser(const QString& login, const QString& password) {
    return store_->addAccount(login, korvana::PasswordHash::hash(password));
}

void AppFixture::tick(TFrmPrin* mailbox) {
    mailbox->Tick();
    settle();
}

void AppFixture::settle() {
    // Deferred deletes are sent explicitly because processEvents() can leave them waiting. The
    // second pass takes those requested by the events handled in between.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
