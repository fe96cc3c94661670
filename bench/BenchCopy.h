#pragma once

// A running copy of the program for the benchmarks that drive its windows: a new store in a
// temporary folder of the build folder, and a session on a store with the program's windows
// made by the start-up code, signed in through the login window with real key and mouse events.

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <stdexcept>

#include "WhileModal.h"
#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "app/Navigator.h"
#include "app/Startup.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"
#include "store/Session.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"
#include "toolkit/Application.h"
#include "toolkit/Attention.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Named.h"
#include "toolkit/Settings.h"

namespace bench {

// A window's control (or named part: view, timer, alerts) by its name.
template <class T>
T* part(const QObject* window, const char* name) {
    T* found = korvana::named<T>(window, name);
    if (!found) throw std::runtime_error(std::string("no part named ") + name);
    return found;
}

// Waiting events handled, and the windows closed meanwhile deleted.
inline void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A store file made for one run, removed with its folder when this goes.
class NewStore {
public:
    NewStore() : dir_(folder() + QStringLiteral("/copy-XXXXXX")) {
        if (!dir_.isValid()) throw korvana::StoreError("no folder for the store: " + folder());
        path_ = dir_.filePath(QStringLiteral("LindqorBD.db"));
        korvana::StoreAdministration::forSetting(path_)->create();
    }

    QString path() const { return path_; }

    // An account whose password is stored as a hash; its name is the login's part before '@'.
    void addAccount(const QString& login, const QString& password) {
        write([&](korvana::Store& s) {
            s.execute("INSERT INTO \"TbCad\" (\"Nome\", \"login\", \"senha\") VALUES (?, ?, ?)",
                      {login.section(u'@', 0, 0), login, korvana::PasswordHash::hash(password)});
        });
    }

    // count new messages from `from` to `to`, "Assunto 0" onwards, in one transaction.
    void addMessages(const QString& from, const QString& to, int count) {
        write([&](korvana::Store& s) {
            for (int i = 0; i < count; ++i)
                s.execute(
                    "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", \"LIDA\") "
                    "VALUES (?, ?, ?, 'texto', 'N')",
                    {from, to, QStringLiteral("Assunto %1").arg(i)});
        });
    }

private:
    static QString folder() {
        const QString stores = QStringLiteral(KORVANA_BENCH_STORES);
        QDir().mkpath(stores);
        return stores;
    }

    // fn inside one transaction of a session of its own, closed again after.
    void write(const std::function<void(korvana::Store&)>& fn) {
        korvana::Session session(path_);
        korvana::Store& store = session.store();
        store.open();
        store.write([&] { fn(store); });
    }

    QTemporaryDir dir_;
    QString path_;
};

// The program's session on the store `path` names and its windows, every box answered OK and
// the desktop's attention (taskbar flag, notifications) left alone. Destroys the windows, then
// the session, when it goes.
class Copy {
public:
    explicit Copy(const QString& path) {
        qputenv("KORVANA_STORE", path.toUtf8());
        korvana::Settings::reload();
        korvana::Application::instance()->setBoxRecorder(
            [](const korvana::BoxRecord&) { return korvana::BoxAnswer::Ok; });
        korvana::Application::instance()->setAttentionRecorder(
            [](const korvana::AttentionRequest&) {});
        auto* app = korvana::Application::instance();
        app->setQuitOnTerminate(false);
        app->resetTerminateRequest();
        session_ = std::make_unique<korvana::Session>(korvana::Settings::storeConnection());
        korvana::createWindows(*session_);
    }

    ~Copy() {
        korvana::destroyWindows();
        settle();
        session_.reset();
        korvana::Application::instance()->setAttentionRecorder(nullptr);
        korvana::Application::instance()->setBoxRecorder(nullptr);
        qunsetenv("KORVANA_STORE");
        korvana::Settings::reload();
    }

    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;

    // The login window shown as the start of the event loop shows it; whether it became active.
    bool showLogin() {
        FrmMain->showMaximized();
        FrmMain->activateWindow();
        const bool active = QTest::qWaitForWindowActive(FrmMain);
        settle();
        return active;
    }

    // Login and password typed into the login window and "Acessar" clicked; whether the
    // mailbox opened and became active.
    bool signIn(const QString& login, const QString& password) {
        auto* loginInput = part<QLineEdit>(FrmMain, "TxtLogin");
        auto* passwordInput = part<QLineEdit>(FrmMain, "TxtSenha");
        for (QLineEdit* field : {loginInput, passwordInput}) field->clear();
        QTest::keyClicks(loginInput, login);
        QTest::keyClicks(passwordInput, password);
        QTest::mouseClick(part<QPushButton>(FrmMain, "BdcAcessar"), Qt::LeftButton);
        settle();
        const bool open = FrmPrin && FrmPrin->isVisible() && QTest::qWaitForWindowActive(FrmPrin);
        settle();
        return open;
    }

    // The first message of "Novas" opened by a double click, its read window closed again
    // and the mailbox's tick run; whether a read window was shown.
    bool readFirstNewMessage() {
        TFrmPrin* mailbox = FrmPrin;
        auto* novas = part<korvana::DBGrid>(mailbox, "DBGNovas");
        part<QTabWidget>(mailbox, "PageControl1")->setCurrentWidget(novas->parentWidget());
        // The read window is modal: closed from inside its own loop.
        const bool shown = whileModal<TFrmLerMSG>([novas] {
            const QModelIndex first = novas->model()->index(0, 0);
            QTest::mouseDClick(novas->viewport(), Qt::LeftButton, {},
                               novas->visualRect(first).center());
        });
        settle();
        mailbox->Tick();
        settle();
        return shown;
    }

    void logOff() {
        QTest::mouseClick(part<QPushButton>(FrmPrin, "LblLogout"), Qt::LeftButton);
        settle();
    }

private:
    std::unique_ptr<korvana::Session> session_;
};

}  // namespace bench
