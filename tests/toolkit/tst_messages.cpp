/*
 * Checks the message boxes, the error guard and the signal connections of the toolkit against real
 * widgets. Most tests put a BoxRecorder in place first, so that a box is recorded and answered at
 * once instead of blocking; realBoxes leaves it out and drives the modal dialogs through a timer.
 * The table-driven tests pair a _data slot, which fills the rows, with the slot of the same name,
 * which QtTest runs once per row. Handlers supplies member functions to connect, one of which
 * throws on its first call.
 */
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <stdexcept>

#include "../support/BoxRecorder.h"
#include "../support/TestMain.h"
#include "store/StoreError.h"
#include "toolkit/Abort.h"
#include "toolkit/Handler.h"
#include "toolkit/MessageBox.h"

using namespace korvana;

// QtTest keeps the table cells in QVariants, so a type used in addColumn() and QFETCH must be
// declared as a metatype.
Q_DECLARE_METATYPE(korvana::BoxIcon)
Q_DECLARE_METATYPE(korvana::BoxButtons)
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// A window's handlers, connected the way the windows connect theirs.
class Handlers : public QObject {
    Q_OBJECT
public:
    int clicks = 0;
    bool lastChecked = false;
    void BdcAcessarClick() {
        // Counted before the throw, so a call that fails still shows in clicks. The first call
        // throws and later ones return normally.
        ++clicks;
        if (clicks == 1) throw StoreError(QStringLiteral("Tabela fechada"));
    }
    void BdcCheckedClick(bool checked) { lastChecked = checked; }
};

// Runs once the next box is on screen (inside its own loop) and hands it over.
void whenBoxShows(std::function<void(QMessageBox*)> act) {
    // The timer fires only once an event loop runs, which here is the loop of the box itself. It
    // must therefore be armed before the call that opens the box, because that call does not
    // return until the box closes. The lambda copies act, since the parameter is gone by then.
    QTimer::singleShot(0, [act] {
        QMessageBox* box = nullptr;
        // Retries while no message box is the active modal widget; the cast gives null for any
        // other kind of widget. If the wait runs out, the macro returns from the lambda and act is
        // not called.
        QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())));
        act(box);
    });
}

}  // namespace

class TestMessages : public QObject {
    Q_OBJECT
private slots:
    void fullStop_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("plain") << "abc"
                               << "abc.";
        QTest::newRow("full stop") << "abc."
                                   << "abc.";
        QTest::newRow("exclamations") << "Oi!!"
                                      << "Oi!!";
        QTest::newRow("parenthesis") << "x)"
                                     << "x)";
        QTest::newRow("blank") << "a "
                               << "a ";
        // These two rows pin the boundary: '-' is 0x2D, '.' is 0x2E and '/' is 0x2F. In the rows,
        // a last character up to 0x2E leaves the text alone and a higher one gets a stop, so ')'
        // (0x29) and '\r' (0x0D) add nothing while 'c' does.
        QTest::newRow("hyphen sorts before") << "a-"
                                             << "a-";
        QTest::newRow("slash sorts after") << "a/"
                                           << "a/.";
        QTest::newRow("accented") << QString::fromUtf8("ação") << QString::fromUtf8("ação.");
        QTest::newRow("carriage return") << "a\r"
                                         << "a\r";
    }
    void fullStop() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(MessageBox::withFullStop(text), shown);
    }

    void boxKinds_data() {
        QTest::addColumn<std::function<void()>>("open");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<BoxIcon>("icon");
        QTest::addColumn<BoxButtons>("buttons");
        // Information and warning texts come through exactly as given, with the carriage return
        // kept and no stop added to "Cuidado". The error row differs: "Falhou" becomes "Falhou."
        // and the title changes too.
        QTest::newRow("information")
            << std::function<void()>([] { MessageBox::information("Linha 1\rLinha 2!!"); })
            << "Lindqor Software"
            << "Linha 1\rLinha 2!!" << BoxIcon::Information << BoxButtons::Ok;
        QTest::newRow("warning") << std::function<void()>([] { MessageBox::warning("Cuidado"); })
                                 << "Lindqor Software"
                                 << "Cuidado" << BoxIcon::Warning << BoxButtons::Ok;
        QTest::newRow("error") << std::function<void()>([] { MessageBox::error("Falhou"); })
                               << "Korvana"
                               << "Falhou." << BoxIcon::Error << BoxButtons::Ok;
        QTest::newRow("confirm") << std::function<void()>([] {
            MessageBox::confirm("Delete record?");
        }) << "Confirm"
                                 << "Delete record?" << BoxIcon::Question << BoxButtons::OkCancel;
    }
    void boxKinds() {
        QFETCH(std::function<void()>, open);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(BoxIcon, icon);
        QFETCH(BoxButtons, buttons);
        // Must exist before open() runs, otherwise the call would wait for a user.
        BoxRecorder recorder;
        open();
        QCOMPARE(recorder.boxes().size(), 1);
        QCOMPARE(recorder.boxes()[0].title, title);
        QCOMPARE(recorder.boxes()[0].text, text);
        QCOMPARE(recorder.boxes()[0].icon, icon);
        QCOMPARE(recorder.boxes()[0].buttons, buttons);
        // The recorder notes the flags while the box is up; the static calls below prove they are
        // cleared again once it has closed.
        QVERIFY(recorder.sawShowing());
        QCOMPARE(recorder.sawShowingError(), icon == BoxIcon::Error);
        QVERIFY(!MessageBox::isShowing());
        QVERIFY(!MessageBox::isShowingError());
    }

    void confirmFollowsTheAnswer() {
        BoxRecorder recorder;
        // Answers are used in the order queued: the first confirm() gets Cancel and returns false,
        // the second gets Ok and returns true.
        recorder.answerNext(BoxAnswer::Cancel);
        recorder.answerNext(BoxAnswer::Ok);
        QVERIFY(!MessageBox::confirm("Delete record?"));
        QVERIFY(MessageBox::confirm("Delete record?"));
    }

    // Without a recorder the box is a real modal dialog: the user's click decides.
    void realBoxes() {
        // A failed QCOMPARE leaves only the lambda, not the test. The flag is set on the last line
        // of the lambda, so it shows that every step there was reached.
        bool checked = false;
        whenBoxShows([&](QMessageBox* box) {
            QCOMPARE(box->windowTitle(), QString("Korvana"));
            QCOMPARE(box->text(), QString("Sem conexão."));
            QCOMPARE(box->icon(), QMessageBox::Critical);
            QVERIFY(MessageBox::isShowingError());
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            checked = true;
        });
        MessageBox::error(QString::fromUtf8("Sem conexão"));
        QVERIFY(checked);
        QVERIFY(!MessageBox::isShowing());

        whenBoxShows([](QMessageBox* box) {
            QCOMPARE(box->windowTitle(), QString("Confirm"));
            QCOMPARE(box->icon(), QMessageBox::Question);
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        });
        QVERIFY(!MessageBox::confirm("Delete record?"));

        // The key goes to the box and not to a button, so a true result shows that Return accepts
        // the question.
        whenBoxShows([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
        QVERIFY(MessageBox::confirm("Delete record?"));
    }

    void guardShowsErrors_data() {
        QTest::addColumn<std::function<void()>>("action");
        QTest::addColumn<bool>("completes");
        QTest::addColumn<QString>("shown");  // empty: no box
        QTest::newRow("nothing thrown") << std::function<void()>([] {}) << true << "";
        // Differs from the row above only in the result: guard() returns false although no box
        // appears.
        QTest::newRow("silent abort")
            << std::function<void()>([] { abortSilently(); }) << false << "";
        QTest::newRow("store error") << std::function<void()>([] {
            throw StoreError(QString::fromUtf8("Tabela não aberta"));
        }) << false << QString::fromUtf8("Tabela não aberta.");
        QTest::newRow("other error")
            << std::function<void()>([] { throw std::runtime_error("Valor inválido!"); }) << false
            << QString::fromUtf8("Valor inválido!");
        // An int is not a std::exception and carries no text, so a fixed message is expected.
        QTest::newRow("anything else")
            << std::function<void()>([] { throw 42; }) << false << "Ocorreu um erro inesperado.";
    }
    void guardShowsErrors() {
        QFETCH(std::function<void()>, action);
        QFETCH(bool, completes);
        QFETCH(QString, shown);
        BoxRecorder recorder;
        // The result tells whether the action ran to its end, whatever was or was not shown.
        QCOMPARE(guard(action), completes);
        if (shown.isEmpty()) {
            QVERIFY(recorder.boxes().isEmpty());
        } else {
            QCOMPARE(recorder.boxes().size(), 1);
            QCOMPARE(recorder.boxes()[0].text, shown);
            QCOMPARE(recorder.boxes()[0].title, QString("Korvana"));
            QCOMPARE(recorder.boxes()[0].icon, BoxIcon::Error);
        }
    }

    // A handler's error stops that click only: the next click runs the handler again.
    void connectedHandlersGoOn() {
        BoxRecorder recorder;
        Handlers handlers;
        QPushButton plain("Acessar");
        QPushButton checkable("Marcar");
        checkable.setCheckable(true);
        // Counts two handlers in one number: each click on the plain button adds 1, and switching
        // the checkable one on adds 10.
        int lambdaClicks = 0;
        // The four connections cover a member and a lambda, each with and without the bool that
        // the signal sends.
        connectHandler(&plain, &QPushButton::clicked, &handlers, &Handlers::BdcAcessarClick);
        connectHandler(&checkable, &QPushButton::clicked, &handlers, &Handlers::BdcCheckedClick);
        // A second handler on the same signal as BdcAcessarClick. It has to run on the first click
        // too, although the other handler throws then; its own silent abort must add no box.
        connectHandler(&plain, &QPushButton::clicked, &handlers, [&] {
            ++lambdaClicks;
            abortSilently();
        });
        connectHandler(&checkable, &QPushButton::toggled, &handlers,
                       [&](bool on) { lambdaClicks += on ? 10 : 0; });

        QTest::mouseClick(&plain, Qt::LeftButton);
        QCOMPARE(handlers.clicks, 1);
        QCOMPARE(recorder.boxes().size(), 1);
        QCOMPARE(recorder.boxes()[0].text, QString("Tabela fechada."));
        QTest::mouseClick(&plain, Qt::LeftButton);
        QCOMPARE(handlers.clicks, 2);
        QCOMPARE(recorder.boxes().size(), 1);
        // Two clicks, two runs, so the error in the first click did not hold back this handler.
        QCOMPARE(lambdaClicks, 2);

        QTest::mouseClick(&checkable, Qt::LeftButton);
        QVERIFY(handlers.lastChecked);
        // The 2 from before plus 10 for the toggle to on.
        QCOMPARE(lambdaClicks, 12);
    }
};

// The classes with Q_OBJECT are defined in this source file, so the moc output has to be included
// after them.
KORVANA_TEST_MAIN(TestMessages)
#include "tst_messages.moc"
