/*
 * Exercises the program's application object and its settings inside one real process: ending the
 * event loop, destroying forms, catching escaped exceptions, resolving fonts, formatting for the
 * locale and reading the environment. The tests share that single application object, so one that
 * arms quitting, swaps the last-resort hook or sets environment variables puts things back before
 * it ends. Small helper classes provide windows that log their destruction or refuse to close, and
 * an object that throws from its event handler.
 */
#include <QFontInfo>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "../support/BoxRecorder.h"
#include "../support/TestMain.h"
#include "store/StoreError.h"
#include "toolkit/Application.h"
#include "toolkit/Form.h"
#include "toolkit/Settings.h"

using namespace korvana;

namespace {

// Writes its name to the log when destroyed, so the log shows the order of destruction. The log is
// borrowed and must outlive the form.
class LoggedForm : public Form {
public:
    LoggedForm(QStringList* log, const QString& name) : log_(log), name_(name) {}
    ~LoggedForm() override { log_->append(name_); }

private:
    QStringList* log_;
    QString name_;
};

// A window that refuses every close, as the login window does while a user is signed in.
class RefusingForm : public Form {
public:
    int closeQueries = 0;

protected:
    void FormCloseQuery(bool& canClose) override {
        ++closeQueries;
        canClose = false;
    }
};

// An object whose event handling fails the way a handler left unguarded would.
class Throwing : public QObject {
public:
    bool event(QEvent* event) override {
        // Only the User event throws; other events, such as those Qt sends on its own, keep their
        // normal handling.
        if (event->type() == QEvent::User) throw StoreError("Erro inesperado");
        return QObject::event(event);
    }
};

}  // namespace

class TestApplication : public QObject {
    Q_OBJECT
private slots:
    void titleNamesTheApplication() {
        Application* app = Application::instance();
        QCOMPARE(app, qApp);
        app->setTitle("Korvana");
        QCOMPARE(app->title(), QString("Korvana"));
        QCOMPARE(QCoreApplication::applicationName(), QString("Korvana"));
    }

    void terminateIsRecordedWhenQuittingIsOff() {
        Application* app = Application::instance();
        // The request flag lives in the shared application object, so it is cleared first and
        // again at the end.
        app->resetTerminateRequest();
        QSignalSpy terminating(app, &Application::terminating);
        app->terminate();
        QVERIFY(app->terminateRequested());
        QCOMPARE(terminating.count(), 1);
        // Gives anything terminate() may have queued a chance to run while quitting is off.
        QCoreApplication::processEvents();
        app->resetTerminateRequest();
        QVERIFY(!app->terminateRequested());
    }

    // The loop ends, but only after the events already waiting, and no window is asked to close
    // (a window refusing its close does not keep the program running).
    void terminateEndsTheLoopAfterWaitingEvents() {
        Application* app = Application::instance();
        // The suite's main() turns quitting off; this test needs the real exit from exec().
        app->setQuitOnTerminate(true);
        RefusingForm shown;
        shown.show();
        RefusingForm hidden;
        bool waitingEventRan = false;
        // A zero timer fires only once exec() is running. It queues the call before asking to
        // terminate, so that call is already waiting when the request is made.
        QTimer::singleShot(0, app, [&] {
            QMetaObject::invokeMethod(
                app, [&] { waitingEventRan = true; }, Qt::QueuedConnection);
            app->terminate();
        });
        // A way out should the request be lost.
        QTimer escape;
        escape.setSingleShot(true);
        // Exit code 1 differs from the 0 expected below, so a lost request fails the test after
        // ten seconds instead of hanging it.
        QObject::connect(&escape, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        escape.start(10000);
        const int code = QApplication::exec();
        // Restored before the checks, because a failing QCOMPARE returns from the test at once and
        // would leave quitting on for the tests that follow.
        app->setQuitOnTerminate(false);
        app->resetTerminateRequest();
        QCOMPARE(code, 0);
        QVERIFY(waitingEventRan);
        // Neither the visible nor the hidden window may be queried: a single query on either makes
        // the sum 1.
        QCOMPARE(shown.closeQueries + hidden.closeQueries, 0);
        QVERIFY(shown.isVisible());
    }

    void formsAreDestroyedFirstOneLast() {
        QStringList log;
        // The forms are held by no variable here; destroyForms() has to find and delete them
        // itself.
        new LoggedForm(&log, "FrmMain");
        new LoggedForm(&log, "FrmPrin");
        // A form deleted early must no longer be known to destroyForms(), which would otherwise
        // delete it twice.
        delete new LoggedForm(&log, "gone early");
        new LoggedForm(&log, "FrmLerMSG");
        // Drops the "gone early" entry, so the log holds only what destroyForms() does.
        log.clear();
        Application::instance()->destroyForms();
        QCOMPARE(log, QStringList({"FrmLerMSG", "FrmPrin", "FrmMain"}));
    }

    void notifyIsTheLastResort() {
        BoxRecorder recorder;
        Throwing target;
        QEvent event(QEvent::User);
        // The suite's hook would fail this test; here the catch is what is tested.
        int caught = 0;
        // The setter returns the hook it replaces, which is kept so that it can be armed again
        // right after the event is sent.
        const auto armed = Application::instance()->setLastResortHook([&] { ++caught; });
        // The exception must not come out of sendEvent(); the event is reported as not handled.
        QVERIFY(!QCoreApplication::sendEvent(&target, &event));
        Application::instance()->setLastResortHook(armed);
        QCOMPARE(caught, 1);
        QCOMPARE(recorder.boxes().size(), 1);
        QCOMPARE(recorder.boxes()[0].text, QString("Erro inesperado."));
        QCOMPARE(recorder.boxes()[0].icon, BoxIcon::Error);
    }

    // Each face the layouts name resolves to the face meant to stand in for it.
    void statedFacesResolve_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("MS Sans Serif") << "MS Sans Serif" << false << "Tahoma";
        QTest::newRow("MS Sans Serif bold") << "MS Sans Serif" << true << "Tahoma";
        QTest::newRow("Tahoma") << "Tahoma" << false << "Tahoma";
        QTest::newRow("Tahoma bold") << "Tahoma" << true << "Tahoma";
        QTest::newRow("Arial") << "Arial" << false << "Liberation Sans";
        QTest::newRow("Arial bold") << "Arial" << true << "Liberation Sans";
        QTest::newRow("Times New Roman") << "Times New Roman" << false << "Liberation Serif";
    }
    void statedFacesResolve() {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(QString, resolved);
        QFont font(family);
        font.setPointSize(8);
        font.setBold(bold);
        // QFont keeps the family that was asked for, while QFontInfo reports the one actually
        // matched, so only the latter shows the substitution.
        QCOMPARE(QFontInfo(font).family(), resolved);
        if (bold) QVERIFY(QFontInfo(font).bold());
    }

    // Bold text of the stand-in faces is drawn with heavier strokes, not only wider.
    void boldLooksBold_data() {
        QTest::addColumn<QString>("family");
        for (const char* family : {"MS Sans Serif", "Tahoma", "Arial", "Times New Roman"})
            QTest::newRow(family) << QString(family);
    }
    void boldLooksBold() {
        QFETCH(QString, family);
        // Measures how dark the drawn text is: a white pixel adds 0, a black one 255, and smoothed
        // edges something between.
        auto ink = [&](bool bold) {
            QFont font(family);
            font.setPixelSize(11);
            font.setBold(bold);
            QImage image(200, 20, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(2, 15, QStringLiteral("Login Senha"));
            // The painter has to let go of the image before its pixels are read.
            painter.end();
            double total = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) total += 255 - qGray(image.pixel(x, y));
            return total;
        };
        // Bold needs over a quarter more ink: with 10000 for regular, 12500 still fails and 12501
        // passes. Spacing the same strokes wider would add no ink.
        QVERIFY2(ink(true) > 1.25 * ink(false),
                 qPrintable(QString("regular %1, bold %2").arg(ink(false)).arg(ink(true))));
    }

    void windowsUseTheBaseFace() {
        Form form;
        QCOMPARE(QFontInfo(form.font()).family(), QString("Tahoma"));
        QCOMPARE(QFontInfo(form.font()).pixelSize(), 11);
    }

    // The suites run under LC_ALL=C.UTF-8: the formats are still the program's own.
    void formatsArePortuguese() {
        QCOMPARE(QLocale().name(), QString("pt_BR"));
        QCOMPARE(QLocale().toString(QDate(2026, 12, 24), QLocale::ShortFormat),
                 QString("24/12/2026"));
        QCOMPARE(QLocale().toString(QDate(2026, 12, 24), "MMM"), QString("dez."));
        QCOMPARE(QLocale().toString(1234.5, 'f', 1), QString("1.234,5"));
    }

    void settings() {
        // The environment the suite was started with may hold these variables, so they are removed
        // before the defaults are checked.
        qunsetenv("KORVANA_STORE");
        qunsetenv("KORVANA_DOMAIN");
        qunsetenv("KORVANA_EXAMPLE_LOGIN");
        Settings::reload();
        const QString path = QStringLiteral("/var/lib/korvana/BD/LindqorBD.db");
        QCOMPARE(Settings::defaultStorePath(), path);
        QCOMPARE(Settings::storeConnection(), path);
        QCOMPARE(Settings::domainSuffix(), QString("@lindqor.com.br"));
        QCOMPARE(Settings::exampleLogin(), QString("fulano@lindqor.com.br"));

        qputenv("KORVANA_STORE", "/tmp/outro.db");
        qputenv("KORVANA_DOMAIN", "@exemplo.org");
        qputenv("KORVANA_EXAMPLE_LOGIN", "ciclano@exemplo.org");
        // Read once: a change shows only after reload().
        QCOMPARE(Settings::domainSuffix(), QString("@lindqor.com.br"));
        Settings::reload();
        QCOMPARE(Settings::storeConnection(), QString("/tmp/outro.db"));
        QCOMPARE(Settings::domainSuffix(), QString("@exemplo.org"));
        QCOMPARE(Settings::exampleLogin(), QString("ciclano@exemplo.org"));
        // The default path ignores KORVANA_STORE; only storeConnection() follows it.
        QCOMPARE(Settings::defaultStorePath(), path);
        // Without its own setting the example follows the domain.
        qunsetenv("KORVANA_EXAMPLE_LOGIN");
        Settings::reload();
        QCOMPARE(Settings::exampleLogin(), QString("fulano@exemplo.org"));

        // The variables belong to the whole process, so they are removed and the settings read
        // again for whatever runs next.
        qunsetenv("KORVANA_STORE");
        qunsetenv("KORVANA_DOMAIN");
        qunsetenv("KORVANA_EXAMPLE_LOGIN");
        Settings::reload();
    }
};

KORVANA_TEST_MAIN(TestApplication)
#include "tst_application.moc"
