#pragma once

// A running copy of the program for the benchmarks that drive its windows: a new store in a
// temporary folder of the build folder, and the five windows made by the start-up code over a
// store, signed in through the login window with real key and mouse events.

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "app/Startup.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "toolkit/Application.h"
#include "toolkit/Attention.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Settings.h"

namespace bench {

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
        korvana::Store::createAt(path_);
    }

    QString path() const { return path_; }

    // An account whose password is stored as a hash; its name is the login's part before '@'.
    void addAccount(const QString& login, const QString& password) {
        write([&](korvana::Store& c) {
            c.execute("INSERT INTO \"TbCad\" (\"Nome\", \"login\", \"senha\") VALUES (?, ?, ?)",
                      {login.section(u'@', 0, 0), login, korvana::PasswordHash::hash(password)});
        });
    }

    // count new messages from `from` to `to`, "Assunto 0" onwards, in one transaction.
    void addMessages(const QString& from, const QString& to, int count) {
        write([&](korvana::Store& c) {
            for (int i = 0; i < count; ++i) {
                c.execute(
                    "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", "
                    "\"LIDA\") VALUES (?, ?, ?, 'texto', 'N')",
                    {from, to, QStringLiteral("Assunto %1").arg(i)});
            }
        });
    }

private:
    static QString folder() {
        const QString stores = QStringLiteral(KORVANA_BENCH_STORES);
        QDir().mkpath(stores);
        return stores;
    }

    // fn inside one transaction of a connection of its own, closed again after.
    void write(const std::function<void(korvana::Store&)>& fn) {
        const std::unique_ptr<korvana::Store> cStore = korvana::Store::forSetting(path_);
        korvana::Store& c = *cStore;
        c.open();
        c.write([&] { fn(c); });
    }

    QTemporaryDir dir_;
    QString path_;
};

// The program's windows over the store `path` names, every box answered OK and the desktop's
// attention (taskbar flag, notifications) left alone. Destroys the windows when it goes.
class Copy {
public:
    explicit Copy(const QString& path) {
        qputenv("KORVANA_STORE", path.toUtf8());
        korvana::Settings::reload();
        korvana::MessageBox::setRecorder(
            [](const korvana::BoxRecord&) { return korvana::BoxAnswer::Ok; });
        korvana::Attention::setRecorder([](const korvana::AttentionRequest&) {});
        auto* app = korvana::Application::instance();
        app->setQuitOnTerminate(false);
        app->resetTerminateRequest();
        korvana::createWindows();
    }

    ~Copy() {
        korvana::destroyWindows();
        settle();
        korvana::Attention::setRecorder(nullptr);
        korvana::MessageBox::setRecorder(nullptr);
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
        for (QLineEdit* field : {FrmMain->TxtLogin, FrmMain->TxtSenha}) field->clear();
        QTest::keyClicks(FrmMain->TxtLogin, login);
        QTest::keyClicks(FrmMain->TxtSenha, password);
        QTest::mouseClick(FrmMain->BdcAcessar, Qt::LeftButton);
        settle();
        const bool open = FrmPrin && FrmPrin->isVisible() && QTest::qWaitForWindowActive(FrmPrin);
        settle();
        return open;
    }

    // The first message of "Novas" opened by a double click, its read window closed again
    // and the mailbox's tick run; whether a read window was shown.
    bool readFirstNewMessage() {
        TFrmPrin* mailbox = FrmPrin;
        mailbox->PageControl1->setCurrentWidget(mailbox->Novas);
        bool shown = false;
        // The read window is modal: closed from inside its own loop.
        QTimer::singleShot(0, [&shown] {
            shown = FrmLerMSG && FrmLerMSG->isModalShowing();
            if (shown) FrmLerMSG->close();
        });
        QWidget* rows = mailbox->DBGNovas->viewport();
        const QModelIndex first = mailbox->DBGNovas->model()->index(0, 0);
        QTest::mouseDClick(rows, Qt::LeftButton, {}, mailbox->DBGNovas->visualRect(first).center());
        settle();
        mailbox->Timer1Timer();
        settle();
        return shown;
    }

    void logOff() {
        FrmPrin->LblLogoutClick();
        settle();
    }
};

}  // namespace bench
