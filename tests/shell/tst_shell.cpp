/*
 * Drives the mail program's windows from outside with Qt Test: sign-in and sign-off, closing,
 * reading and answering messages, and start-up over a missing or unwritable store. Tests act
 * through an AppFixture rebuilt around each test function, then check three shared places: the
 * global window pointers such as FrmMain and FrmPrin, the recorded message boxes, and the rows of
 * the store. Because those pointers are global, a test that needs its own session or a different
 * start drops the fixture or destroys the windows first. Windows must go before the session and
 * store they run over, which fixes the order of several declarations below.
 */
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "AppFixture.h"
#include "Drivers.h"
#include "TestMain.h"
#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "app/Startup.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"
#include "store/ReadMeter.h"
#include "store/Session.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "toolkit/Application.h"
#include "toolkit/Handler.h"
#include "toolkit/Settings.h"
#include "toolkit/Windows.h"

using korvana::BoxIcon;

namespace {

const QString kAna = QStringLiteral("ana@lindqor.com.br");
// Clear text, as typed at sign-in. Tests that write the account themselves choose the stored form:
// hashed for an ordinary account, plain where sign-in has to rewrite it.
const QString kSenha = QStringLiteral("certa");

korvana::Application* app() { return korvana::Application::instance(); }

}  // namespace

class ShellTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;

    // Kept out of the slots so Qt Test does not run it as a test. The old mailbox is held in a
    // QPointer, which turns null if the window is freed; a raw pointer could compare equal to a
    // new window allocated at the same address and hide the replacement.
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
    // Runs after a failed test too, so no window or store is carried into the next one. A test may
    // already have dropped the fixture itself; resetting an empty pointer does nothing.
    void cleanup() { fx.reset(); }

    // Read windows and mailboxes that can never be shown again are freed: the program's windows
    // stay as many whatever the number of messages opened and of sign-ins.
    void aWorkingDayIsBounded() {
        fx->addUser(kAna, kSenha);
        // Twelve messages feed four days of three reads each, so every readFirstNewMessage finds
        // one and none is left over; the count of read rows at the end relies on this.
        for (int i = 0; i < 12; ++i) fx->store().addMessage(kAna, kAna, "oi", "texto");
        fx->showLogin();
        QVector<int> windows;
        for (int day = 0; day < 4; ++day) {
            fx->signIn(kAna, kSenha);
            QVERIFY(QTest::qWaitForWindowActive(FrmPrin));
            AppFixture::settle();
            for (int i = 0; i < 3; ++i) QVERIFY(fx->readFirstNewMessage());
            fx->logOff();
            // Counted right after log-off, at the same point of each day, so that the four numbers
            // can be compared.
            windows << int(QApplication::topLevelWidgets().size());
            int mailboxes = 0, readers = 0;
            for (QWidget* w : QApplication::topLevelWidgets()) {
                mailboxes += qobject_cast<TFrmPrin*>(w) != nullptr;
                readers += qobject_cast<TFrmLerMSG*>(w) != nullptr;
            }
            QCOMPARE(mailboxes, 1);  // the signed-out user's, until the next sign-in
            QCOMPARE(readers, 1);    // the last one opened, which FrmLerMSG designates
        }
        QCOMPARE(fx->store().count("TBMsg", "\"LIDA\" = 'S'"), 12);
        // The expected list repeats the first day's count four times. A leak of a single window
        // per day, say 7, 8, 9, 10 against 7, 7, 7, 7, fails here.
        QCOMPARE(windows, QVector<int>(4, windows.first()));
    }

    // Each window is made and driven with a session and the flow alone: no start-up, no other
    // window.
    void eachWindowWithASessionAlone_data() {
        QTest::addColumn<QString>("window");
        for (const char* window : {"login", "mailbox", "registration", "compose", "read"})
            QTest::newRow(window) << QString(window);
    }
    void eachWindowWithASessionAlone() {
        QFETCH(QString, window);
        // The fixture's windows have to go first: the branches below take a non-null global
        // pointer as proof that the window under test was made by this session, and the next line
        // checks that all five start out null.
        fx.reset();
        QVERIFY(!FrmMain && !FrmPrin && !FrmCadUsu && !FrmEnviarMSG && !FrmLerMSG);
        TempStore store;
        BoxRecorder boxes;
        AttentionRecorder attention;
        const QString beto = QStringLiteral("beto@lindqor.com.br");
        store.addAccount(kAna, korvana::PasswordHash::hash(kSenha));
        store.addAccount(beto, QStringLiteral("x"));
        // Sent by beto to ana. The mailbox branches expect this id in ana's list, and the read
        // branch expects the answer to go back to beto.
        const qint64 id = store.addMessage(beto, kAna, "Oi", "corpo");
        korvana::Session session(store.path());
        // Declared after the session and the store, so it runs before either is destroyed, even
        // when a failing check returns early. The windows are thus freed while what they run over
        // still exists.
        const auto freeWindows = qScopeGuard([] { korvana::destroyWindows(); });
        korvana::Navigator navigator(session);
        // Reports success as a value instead of checking inside: QVERIFY returns only from the
        // function it stands in, so a check in the lambda could not end the test. Callers wrap the
        // call in QVERIFY.
        auto shown = [](QWidget* w) {
            w->show();
            w->activateWindow();
            const bool active = QTest::qWaitForWindowActive(w);
            AppFixture::settle();
            return active;
        };
        // Collects the ID of each row in display order. FrmPrin is looked up at each call, so a
        // mailbox must exist by then. Comparing whole lists checks the order and the absence of
        // extra rows as well as the presence of the message.
        auto novas = [] {
            QList<qint64> keys;
            auto* view = control<korvana::TableView>(FrmPrin, "TbNoVas");
            for (int row = 0; row < view->rowCount(); ++row)
                keys << view->value(row, view->table().indexOf("ID")).toLongLong();
            return keys;
        };

        if (window == "login") {
            QVERIFY(shown(navigator.open(FrmMain)));
            QTest::keyClicks(control<QLineEdit>(FrmMain, "TxtLogin"), kAna);
            QTest::keyClicks(control<QLineEdit>(FrmMain, "TxtSenha"), kSenha);
            QTest::mouseClick(control<QPushButton>(FrmMain, "BdcAcessar"), Qt::LeftButton);
            // FrmPrin was null at the start of this row, so a non-null pointer here means the
            // sign-in made the mailbox itself.
            QVERIFY(FrmPrin && QTest::qWaitForWindowActive(FrmPrin));
            AppFixture::settle();
            QCOMPARE(session.login(), kAna);
            QCOMPARE(novas(), QList<qint64>{id});
            QCOMPARE(boxes.count(), 0);
        } else if (window == "mailbox") {
            QVERIFY(session.signIn(kAna, kSenha));
            QVERIFY(shown(navigator.open(FrmPrin)));
            QCOMPARE(FrmPrin->Login(), kAna);
            QCOMPARE(novas(), QList<qint64>{id});
            // Written straight to the store while the mailbox is open. After the tick the list has
            // to hold both messages, the older one first, without the window being reopened.
            const qint64 later = store.addMessage(beto, kAna, "Mais", "x");
            AppFixture::tick(FrmPrin);
            QCOMPARE(novas(), (QList<qint64>{id, later}));
            QTest::mouseClick(control<QPushButton>(FrmPrin, "LblLogout"), Qt::LeftButton);
            // Log-off hides the mailbox but does not free it, which is why the pointer can still
            // be used here.
            QVERIFY(!FrmPrin->isVisible());
            QCOMPARE(boxes.count(), 0);
        } else if (window == "registration") {
            QVERIFY(shown(navigator.open(FrmCadUsu)));
            drive::fill(FrmCadUsu, {"010290", "Carla", "carla", "s", "s", {}, {}, {}, {}});
            drive::save(FrmCadUsu);
            QVERIFY(!FrmCadUsu);
            // Only "carla" was handed to the form, yet the row is looked up by the full address:
            // the domain is added on the way to the store.
            QCOMPARE(store.count("TbCad", "\"login\" = 'carla@lindqor.com.br'"), 1);
            QCOMPARE(boxes.texts(), QStringList{"Obrigado por utilizar o Korvana!!!"});
        } else if (window == "compose") {
            // Nobody signs in on this path. The sender comes from the argument, and the stored row
            // is checked to carry it in "Usuario".
            TFrmEnviarMSG* w = navigator.openCompose(kAna);
            QVERIFY(shown(w));
            drive::compose(w, beto, "Resposta", "texto");
            drive::send(w);
            AppFixture::settle();
            QVERIFY(!FrmEnviarMSG);
            QCOMPARE(store.count("TBMsg",
                                 "\"ASSUNTO\" = 'Resposta' AND \"Usuario\" = 'ana@lindqor.com.br'"),
                     1);
            QCOMPARE(boxes.texts(), QStringList{"Sua menssagem foi enviada com sucesso!!"});
        } else {
            QVERIFY(session.signIn(kAna, kSenha));
            TFrmLerMSG* r = navigator.openMessage(id);
            r->SetButtonCaption(QStringLiteral("Responder"));
            QString body, answerFrom, answerTo;
            // Two modal windows are nested. showModal blocks, so the second function runs while
            // the message is open; there the click on the answer button blocks in turn while the
            // innermost function reads the unsent row. Values are copied to locals and compared
            // after both windows have ended, where a failing check can leave the test. If the
            // answer window never opened, answerFrom would stay empty and its comparison would
            // fail.
            QVERIFY(whileModal<TFrmLerMSG>(
                [r] { r->showModal(); },
                [&](TFrmLerMSG* reading) {
                    body = control<korvana::DBMemo>(reading, "TxtMSG")->text();
                    whileModal<TFrmEnviarMSG>(
                        [reading] {
                            QTest::mouseClick(control<QPushButton>(reading, "BdcResponder"),
                                              Qt::LeftButton);
                        },
                        [&](TFrmEnviarMSG* answer) {
                            auto* pending = control<korvana::TableView>(answer, "TbEnviarMSG");
                            answerFrom = pending->field("Usuario").asString();
                            answerTo = pending->field("PARA").asString();
                        });
                }));
            QCOMPARE(body, QStringLiteral("corpo"));
            QCOMPARE(answerFrom, kAna);
            QCOMPARE(answerTo, beto);
            QCOMPARE(boxes.count(), 0);
        }
    }

    void loginWindowAtStart() {
        QCOMPARE(FrmMain->windowTitle(), QStringLiteral("Korvana"));
        QCOMPARE(FrmMain->size(), QSize(688, 446));
        QVERIFY(!(FrmMain->windowFlags() & Qt::WindowStaysOnTopHint));
        // Start-up makes the login window, the one it shows, and a hidden instance of each of
        // the other four.
        QVERIFY(FrmPrin && FrmCadUsu && FrmEnviarMSG && FrmLerMSG);
        int windows = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Qt's list may hold top-level widgets that are not program windows; only Form
            // instances count towards the five.
            if (!qobject_cast<korvana::Form*>(w)) continue;
            ++windows;
            QVERIFY(w == FrmMain || !w->isVisible());
        }
        QCOMPARE(windows, 5);
        // Nobody is signed in on the mailbox made at start.
        QCOMPARE(FrmPrin->Login(), QString());
        QVERIFY(!control<QTimer>(FrmPrin, "Timer1")->isActive());
        fx->showLogin();
        QVERIFY(FrmMain->isMaximized());
        QVERIFY(FrmMain->ClosingAllowed());
        QVERIFY(control<korvana::Timer>(FrmMain, "TempoCor")->isActive());
        QVERIFY(control<korvana::TableView>(FrmMain, "TbUsu")->active());
        QCOMPARE(fx->boxes().count(), 0);
    }

    // While someone is signed in, the login window refuses to close: close() returns false, the
    // window stays visible and no end is requested. After log-off the same call is accepted and
    // requests the end of the program.
    void loginCloseFollowsSignIn() {
        signInAna();
        QVERIFY(!FrmMain->ClosingAllowed());
        QVERIFY(!FrmMain->close());
        QVERIFY(FrmMain->isVisible());
        QVERIFY(!app()->terminateRequested());

        fx->logOff();
        QVERIFY(FrmMain->ClosingAllowed());
        QVERIFY(FrmMain->close());
        QVERIFY(app()->terminateRequested());
        QCOMPARE(fx->boxes().count(), 0);
    }

    void loginCloseWithoutSignIn() {
        fx->showLogin();
        QVERIFY(FrmMain->close());
        QVERIFY(app()->terminateRequested());
    }

    // Closing the mailbox, unlike its log-off button, asks the program to end. That is only a
    // request: the timer is stopped, but the login window still exists afterwards.
    void closingMailboxEnds() {
        signInAna();
        QVERIFY(FrmPrin->close());
        QVERIFY(app()->terminateRequested());
        QVERIFY(!control<QTimer>(FrmPrin, "Timer1")->isActive());
        QVERIFY(FrmMain != nullptr);
        QCOMPARE(fx->boxes().count(), 0);
    }

    // The real event loop: the close request ends it; then every window goes, the login window
    // last, and the store after them.
    void endingTheProgram_data() {
        QTest::addColumn<bool>("logOffFirst");
        QTest::newRow("mailbox closed while signed in") << false;
        QTest::newRow("login window closed after log-off") << true;
    }

    void endingTheProgram() {
        QFETCH(bool, logOffFirst);
        signInAna();
        app()->setQuitOnTerminate(true);
        // A zero timer fires only once the event loop runs, so the close request arrives inside
        // exec() below, as it would from a user.
        QTimer::singleShot(0, FrmMain, [logOffFirst] {
            if (!logOffFirst) {
                FrmPrin->close();
                return;
            }
            QTest::mouseClick(control<QPushButton>(FrmPrin, "LblLogout"), Qt::LeftButton);
            FrmMain->close();
        });
        QTimer escape;
        escape.setSingleShot(true);
        // Keeps a close request that fails to end the loop from hanging the run: after ten seconds
        // the loop leaves with 1, and the check for 0 fails.
        QObject::connect(&escape, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        escape.start(10000);
        const int code = QApplication::exec();
        // Switched back before the first check after the loop, since a failing check would leave
        // the test with the setting still on.
        app()->setQuitOnTerminate(false);
        QCOMPARE(code, 0);
        QCOMPARE(fx->boxes().count(), 0);

        korvana::Store& store = fx->session().store();
        QVERIFY(store.isOpen());
        QVector<QObject*> order;
        QVector<bool> storeOpen;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!qobject_cast<korvana::Form*>(w)) continue;
            // destroyed is emitted from the QObject destructor, when the Form part is already
            // gone, so the pointer may only be stored and compared. The lambda refers to locals of
            // this test; no check stands between here and destroyWindows, so they are still alive
            // when it runs.
            connect(w, &QObject::destroyed, [&](QObject* gone) {
                order << gone;
                storeOpen << store.isOpen();
            });
        }
        // The addresses are taken now because the global pointers are null once destroyWindows has
        // run.
        QObject* login = FrmMain;
        QObject* mailbox = FrmPrin;
        const QVector<QObject*> hidden{FrmCadUsu, FrmEnviarMSG, FrmLerMSG};
        korvana::destroyWindows();
        // The login window, the signed-in mailbox and the windows start-up made hidden (the
        // mailbox among them was freed at the sign-in), the login window last; the session's
        // store, which every window ran over, outlives them all.
        QCOMPARE(order.size(), 5);
        QCOMPARE(order.last(), login);
        QVERIFY(order.contains(mailbox));
        for (QObject* window : hidden) QVERIFY(order.contains(window));
        QCOMPARE(storeOpen, QVector<bool>(5, true));
        QVERIFY(!FrmMain && !FrmPrin && !FrmCadUsu && !FrmEnviarMSG && !FrmLerMSG);
    }

    void missingStore() {
        // Assigning directly would build the new fixture while the old one was still alive;
        // resetting first keeps the two from overlapping.
        fx.reset();
        fx = std::make_unique<AppFixture>(AppFixture::StoreState::Missing);
        const QString path = fx->storePath();
        // Start-up as the program runs it, each box seen as it comes: which windows were made
        // by then, and whether the login window was shown yet.
        korvana::destroyWindows();
        fx->boxes().clear();
        korvana::ReadMeter::reset();
        enum Made { None, Login, LoginAndMailbox };
        QVector<Made> madeAt;
        bool shownBefore = false;
        {
            // The watcher lasts as long as this variable, hence the inner block. For each box it
            // notes which global pointers are set at that moment, and shownBefore stays true once
            // any box has found the login window visible.
            const auto watch = fx->boxes().whileOpen([&](const korvana::BoxRecord&) {
                madeAt << (!FrmMain ? None : !FrmPrin ? Login : LoginAndMailbox);
                shownBefore |= FrmMain && FrmMain->isVisible();
            });
            korvana::createWindows(fx->session());
            fx->showLogin();
        }
        // One box for the connection, made by the login window, then one for each view of the
        // mailbox; then the login window, whose activation does not tell the same failure
        // again.
        QCOMPARE(madeAt, (QVector<Made>{None, Login, Login, Login}));
        QVERIFY(!shownBefore);
        QVERIFY(FrmMain->isVisible());
        QVERIFY(FrmPrin && !FrmPrin->isVisible());
        for (const auto& box : fx->boxes().boxes()) {
            QCOMPARE(box.title, QStringLiteral("Korvana"));
            QCOMPARE(box.icon, BoxIcon::Error);
            QVERIFY(!box.text.isEmpty());
        }
        QCOMPARE(korvana::ReadMeter::counts().rows, 0);
        // Kept so that the later retry can be checked to tell exactly the same failure.
        const QString failure = fx->boxes().last().text;
        fx->boxes().clear();
        QVERIFY(!control<korvana::TableView>(FrmMain, "TbUsu")->active());
        QVERIFY(!app()->terminateRequested());
        // Nothing was created: neither the store nor a journal beside it.
        const QFileInfo missing(path);
        QCOMPARE(missing.dir().entryList({missing.fileName() + "*"}, QDir::AllEntries), {});

        // An operation on a view still closed is refused with the same kind of box.
        korvana::guard([] { control<korvana::TableView>(FrmMain, "TbUsu")->refresh(); });
        QCOMPARE(fx->boxes().count(), 1);
        QCOMPARE(fx->boxes().last().title, QStringLiteral("Korvana"));
        QCOMPARE(fx->boxes().last().icon, BoxIcon::Error);
        // A later activation tries again and tells it again.
        {
            // An active window gets no new activation, so another one has to take the focus before
            // the login window can be activated again.
            korvana::Form other;
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            FrmMain->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(FrmMain));
        }
        // One box from the refused refresh and one from this activation.
        QCOMPARE(fx->boxes().count(), 2);
        QCOMPARE(fx->boxes().last().text, failure);

        // Once the store is there, the next attempt opens the view without a box.
        korvana::StoreAdministration::forSetting(path)->create();
        {
            // Another window of the program takes the focus and gives it back.
            korvana::Form other;
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            FrmMain->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(FrmMain));
        }
        QVERIFY(control<korvana::TableView>(FrmMain, "TbUsu")->active());
        QCOMPARE(fx->boxes().count(), 2);
    }

    // The machine's store belongs to a group: a user outside it is told so in one box before
    // any window is made, and the program does not go on; a user who may write it goes on.
    void startOutsideTheStoreGroup() {
        const struct group* users = ::getgrnam("users");
        // Handing files to a group and then switching to another user both need root.
        if (::geteuid() != 0 || !users) QSKIP("needs root and a group to hand the store to");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // QTemporaryDir makes its directory for the owner alone. Opening it for passage makes the
        // refusal come from the store's own folder and file rather than from the directory above
        // them.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        const QString folder = dir.filePath("BD");
        const QString path = folder + "/LindqorBD.db";
        korvana::StoreAdministration::forSetting(path)->create();
        // Owner and group get full use, others nothing. The child below runs without the group, so
        // it falls among the others for both the folder and the file.
        for (const auto& [entry, mode] : {std::pair{folder, 02770}, std::pair{path, 0660}}) {
            const QByteArray name = QFile::encodeName(entry);
            QVERIFY(::chown(name.constData(), 0, users->gr_gid) == 0);
            QVERIFY(::chmod(name.constData(), mode) == 0);
        }
        const QByteArray fixtureStore = qgetenv("KORVANA_STORE");
        qputenv("KORVANA_STORE", path.toUtf8());
        korvana::Settings::reload();
        // The setting is process-wide, so it is put back on every way out, including an early
        // return from a failed check or a skip.
        const auto restore = qScopeGuard([&] {
            qputenv("KORVANA_STORE", fixtureStore);
            korvana::Settings::reload();
        });
        fx->boxes().clear();

        // The same start as another user, in a child process that reports what it showed.
        int report[2];
        QVERIFY(::pipe(report) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        // Each path in the child ends in _exit, which runs no destructors: the child holds copies
        // of the parent's objects, and destroying its temporary directory would delete the store
        // the parent still needs. Exit codes 3 and 4 tell a failed change of user from a failed
        // report.
        if (child == 0) {
            ::close(report[0]);
            const gid_t nobody = 65534;
            // The order matters: once the user id is given up, the process may no longer change
            // its groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(3);
            korvana::Session session(korvana::Settings::storeConnection());
            const bool goesOn = korvana::storeCanBeWritten(session);
            // The report is one item per line: 0 or 1 for going on, the number of boxes, then
            // their texts. The expected case starts "0", "1", then the text of the single box.
            QByteArray out =
                QByteArray::number(goesOn) + '\n' + QByteArray::number(fx->boxes().count()) + '\n';
            for (const auto& box : fx->boxes().boxes()) out += box.text.toUtf8() + '\n';
            const bool written = ::write(report[1], out.constData(), out.size()) == out.size();
            ::_exit(written ? 0 : 4);
        }
        ::close(report[1]);
        QByteArray got;
        char chunk[512];
        // read returns 0 only when no write end is open, so the parent has closed its own
        // beforehand; otherwise this loop would never finish. Reading everything before waitpid
        // also keeps the child from blocking on a full pipe.
        for (ssize_t n; (n = ::read(report[0], chunk, sizeof chunk)) > 0;) got.append(chunk, n);
        ::close(report[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        const QStringList lines = QString::fromUtf8(got).split('\n');
        // value() gives an empty string for a missing line, so a short report fails a check
        // instead of reading past the list.
        QCOMPARE(lines.value(0), QString("0"));
        QCOMPARE(lines.value(1), QString("1"));
        QVERIFY2(lines.value(2).contains(path) && lines.value(2).contains("grupo users"),
                 qPrintable(lines.value(2)));

        // Root may write it: no box, the program goes on.
        korvana::Session session(korvana::Settings::storeConnection());
        QVERIFY(korvana::storeCanBeWritten(session));
        // The child's box was recorded in its own copy of memory, so the count here covers this
        // process alone.
        QCOMPARE(fx->boxes().count(), 0);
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
        // The failed sign-in leaves everything as it was: the same mailbox object, no filter on
        // the user view, and the view back in Browse rather than stuck in an edit.
        QCOMPARE(FrmPrin, before.data());
        QVERIFY(!control<korvana::TableView>(FrmMain, "TbUsu")->filtered());
        QCOMPARE(control<korvana::TableView>(FrmMain, "TbUsu")->state(),
                 korvana::TableView::State::Browse);
        QVERIFY(!app()->terminateRequested());

        fx->store().execute("DROP TRIGGER refuse");
        fx->signIn(kAna, kSenha);
        QVERIFY(FrmPrin != before);
        QVERIFY(FrmPrin->isVisible());
        // Still the one box from the refused attempt; the second sign-in, in the same windows,
        // adds none.
        QCOMPARE(fx->boxes().count(), 1);
    }
};

KORVANA_TEST_MAIN(ShellTest)
#include "tst_shell.moc"
