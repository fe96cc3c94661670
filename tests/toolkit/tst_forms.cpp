/*
 * Checks how the program's windows behave when shown, activated, closed and run modally, and how
 * their frames, fonts, group boxes and Enter key work. Most tests drive a probe window that counts
 * its hook calls and runs callbacks supplied by the test. Modal calls block, so the steps to take
 * meanwhile are scheduled on zero timers beforehand and run inside the modal loop. Forms closed
 * with the Free action are deleted later by a posted event, which the tests deliver explicitly
 * before checking that the form is gone.
 */
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>

#include "../support/BoxRecorder.h"
#include "../support/TestMain.h"
#include "store/StoreError.h"
#include "toolkit/Abort.h"
#include "toolkit/Form.h"
#include "toolkit/Handler.h"

using namespace korvana;

// Test data columns are carried in QVariant, which needs these enums known to Qt's meta-type
// system.
Q_DECLARE_METATYPE(korvana::CloseAction)
Q_DECLARE_METATYPE(korvana::FormFrame)

namespace {

// A window whose hooks count their calls and run what the test gives them.
class ProbeForm : public Form {
    Q_OBJECT
public:
    // Builds a small window with a single button in a vertical layout; tests add their own widgets
    // to the same layout. The button is a child of the form and is deleted with it.
    explicit ProbeForm(const QString& name) {
        setObjectName(name);
        setWindowTitle(name);
        resize(200, 120);
        auto* layout = new QVBoxLayout(this);
        button = new QPushButton(QStringLiteral("Responder"), this);
        button->setObjectName("BitBtn1");
        layout->addWidget(button);
    }
    QPushButton* button;
    int shows = 0;
    int activations = 0;
    int closeQueries = 0;
    int closes = 0;
    std::function<void()> onShow;
    std::function<void(bool&)> onCloseQuery;
    std::function<void(CloseAction&)> onClose;

protected:
    void FormShow() override {
        // The hooks count before they run the callback, so a callback already sees the current
        // call: during the first close query closeQueries is 1.
        ++shows;
        if (onShow) onShow();
    }
    void FormActivate() override { ++activations; }
    void FormCloseQuery(bool& canClose) override {
        ++closeQueries;
        // An empty callback leaves canClose as the toolkit passed it in.
        if (onCloseQuery) onCloseQuery(canClose);
    }
    void FormClose(CloseAction& action) override {
        ++closes;
        if (onClose) onClose(action);
    }
};

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
// What the toolkit sees when the user moves to another program: no window of ours is active.
void focusAnotherProgram() { QApplication::setActiveWindow(nullptr); }
// Makes the window active directly, without passing through another window of the program, which
// is how a return from another program looks to the toolkit.
void focusBack(QWidget* window) {
    QApplication::setActiveWindow(window);
    // It also asks the window system for the activation: let that request arrive now.
    QCoreApplication::processEvents();
}
QT_WARNING_POP

bool activate(QWidget* window) {
    // Moves the activation the way a user switching windows would, and returns whether the window
    // really ended up active, so callers wrap it in QVERIFY.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) return false;
    // The offscreen platform keeps its focus window across hide and show, so it reports no
    // change for a window shown again; a real window system does.
    if (!window->isActiveWindow()) focusBack(window);
    return window->isActiveWindow();
}

}  // namespace

class TestForms : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, including failed ones.
    void cleanup() {
        // Nothing left on screen or waiting to be deleted for the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Each row pairs an answer to the close query with the action FormClose asks for, then states
    // whether the window stays visible, whether it is deleted and how many message boxes appear.
    void closeRules_data() {
        QTest::addColumn<std::function<void(bool&)>>("query");
        QTest::addColumn<CloseAction>("action");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("freed");
        QTest::addColumn<int>("boxes");
        using Query = std::function<void(bool&)>;
        const Query allow = [](bool&) {};
        QTest::newRow("hide by default") << allow << CloseAction::Hide << false << false << 0;
        // Free also takes the window off the screen, and in addition deletes it.
        QTest::newRow("free") << allow << CloseAction::Free << false << true << 0;
        QTest::newRow("none") << allow << CloseAction::None << true << false << 0;
        QTest::newRow("refused by silent abort")
            << Query([](bool&) { abortSilently(); }) << CloseAction::Free << true << false << 0;
        // The refusing rows ask for Free on purpose: a FormClose that ran despite the refusal
        // would hide and delete the window, and both checks would notice.
        QTest::newRow("refused by flag") << Query([](bool& canClose) { canClose = false; })
                                         << CloseAction::Free << true << false << 0;
        QTest::newRow("store error refuses and shows")
            << Query([](bool&) { throw StoreError("Falha ao gravar"); }) << CloseAction::Free
            << true << false << 1;
    }
    void closeRules() {
        QFETCH(std::function<void(bool&)>, query);
        QFETCH(CloseAction, action);
        QFETCH(bool, visible);
        QFETCH(bool, freed);
        QFETCH(int, boxes);
        BoxRecorder recorder;
        // The QPointer turns null when the form is deleted, which makes a deletion by the toolkit
        // visible to the test.
        QPointer<ProbeForm> form = new ProbeForm("FrmCadUsu");
        form->onCloseQuery = query;
        form->onClose = [action](CloseAction& a) {
            // The action arrives as Hide, which is why a form that leaves it alone is merely
            // hidden.
            QCOMPARE(a, CloseAction::Hide);
            a = action;
        };
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->close();
        QCOMPARE(form->isVisible(), visible);
        QCOMPARE(recorder.boxes().size(), boxes);
        // The deletion for Free is only posted. Without delivering it here the form would still
        // exist in every row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(form.isNull(), freed);
        // Cleans up the rows where the form survives; in the "free" row the pointer is null and
        // delete does nothing.
        delete form;
    }

    void closeCanMinimize() {
        ProbeForm form("FrmPrin");
        form.onClose = [](CloseAction& a) { a = CloseAction::Minimize; };
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Minimizing counts as not closed, so close() returns false although FormClose ran.
        QVERIFY(!form.close());
        QVERIFY(form.isMinimized());
    }

    void showRunsOncePerShowing() {
        ProbeForm form("FrmLerMSG");
        form.show();
        // The window is already visible, so this second call must not run the hook again.
        form.show();
        QCOMPARE(form.shows, 1);
        form.hide();
        // Hiding ends the showing, so this one is new and the count goes from 1 to 2.
        form.show();
        QCOMPARE(form.shows, 2);
    }

    void modalReturnsWhenClosed() {
        ProbeForm form("FrmLerMSG");
        // The flags start at the values that fail the checks, and closesMeanwhile at -1, so the
        // test cannot pass if the timer's code never runs.
        bool wasTheModal = false, closeReturned = true, stayed = false;
        int closesMeanwhile = -1;
        // Scheduled before showModal() blocks, so it fires inside the modal loop.
        QTimer::singleShot(0, &form, [&] {
            wasTheModal = QApplication::activeModalWidget() == &form && form.isModalShowing();
            // The close only finishes the window: it stays until showModal() returns.
            closeReturned = form.close();
            stayed = form.isVisible();
            closesMeanwhile = form.closes;
        });
        form.showModal();
        QVERIFY(wasTheModal);
        // While the window is modal, an accepted close() still returns false, because the window
        // has not gone away yet.
        QVERIFY(!closeReturned);
        QVERIFY(stayed);
        // FormClose had not run when close() returned; it runs once the loop has ended, giving the
        // single call counted below.
        QCOMPARE(closesMeanwhile, 0);
        QVERIFY(!form.isVisible());
        QVERIFY(!form.isModalShowing());
        // showModal() has to undo the modality it set, so that a later show() gives an ordinary
        // window.
        QCOMPARE(form.windowModality(), Qt::NonModal);
        QCOMPARE(form.closeQueries, 1);
        QCOMPARE(form.closes, 1);
    }

    // A refused close keeps the window modal; the next accepted close ends it.
    void modalRefusedCloseKeepsLooping() {
        // Created on the heap because the Free action deletes it; a form on the stack would be
        // destroyed a second time at the end of the scope.
        QPointer<ProbeForm> form = new ProbeForm("FrmEnviarMSG");
        // Aborts the first query only. The second leaves canClose untouched and is accepted.
        form->onCloseQuery = [&](bool&) {
            if (form->closeQueries == 1) abortSilently();
        };
        form->onClose = [](CloseAction& a) { a = CloseAction::Free; };
        bool stillModal = false;
        QTimer::singleShot(0, form, [&] {
            form->close();
            // The second step waits for another turn of the loop. Had the refused close ended the
            // loop, the window would no longer be modal and visible by then.
            QTimer::singleShot(0, form, [&] {
                stillModal = form->isModalShowing() && form->isVisible();
                form->close();
            });
        });
        form->showModal();
        QVERIFY(stillModal);
        // The form must still exist when showModal() returns, since callers may read from it; only
        // the posted deletion further down removes it.
        QVERIFY(form);
        QVERIFY(!form->isVisible());
        QCOMPARE(form->closeQueries, 2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form.isNull());
    }

    void modalWindowDestroyedInItsLoop() {
        QPointer<ProbeForm> form = new ProbeForm("FrmLerMSG");
        // The form is deleted while its own showModal() is still on the call stack, so that
        // function must return without touching the object's members.
        QTimer::singleShot(0, [&] { delete form.data(); });
        form->showModal();
        QVERIFY(form.isNull());
    }

    // The read window's "Responder": the handler closes its own modal window, then shows the
    // compose window modally. The read window stays on screen, without input, until the handler
    // returns.
    void handlerClosingItsModalWindowThenOpeningAnother() {
        // The read window lives on the stack and keeps the default action, while the compose
        // window asks for Free and therefore has to be on the heap.
        ProbeForm read("FrmLerMSG");
        QPointer<ProbeForm> compose = new ProbeForm("FrmEnviarMSG");
        compose->onClose = [](CloseAction& a) { a = CloseAction::Free; };
        QStringList log;
        read.onClose = [&](CloseAction&) { log << "read closes"; };
        int clicks = 0;
        // close() returns at once and the handler carries on, so "compose opens" is logged before
        // "read closes".
        auto responder = [&] {
            ++clicks;
            read.close();
            log << "compose opens";
            compose->showModal();
            log << "handler returns";
        };
        connectHandler(read.button, &QPushButton::clicked, &read, responder);

        bool readVisible = false, readStillModal = false, composeIsTheModal = false;
        compose->onShow = [&] {
            // Queued from the show hook, so it runs once the compose window's own loop is turning,
            // nested inside the read window's handler.
            QTimer::singleShot(0, compose, [&] {
                readVisible = read.isVisible();
                readStillModal = read.isModalShowing();
                composeIsTheModal = QApplication::activeModalWidget() == compose.data();
                // The read window takes no input meanwhile: a click on it is dropped.
                QTest::mouseClick(read.windowHandle(), Qt::LeftButton, {},
                                  read.button->geometry().center());
                // Logged after the click on the read window, so a click that got through would
                // already have raised clicks to 2.
                log << "compose closes";
                compose->close();
            });
        };
        read.onShow = [&] {
            // The click also waits for the loop: made straight from the show hook, it would come
            // before the window is on screen.
            QTimer::singleShot(0, &read, [&] {
                if (!QTest::qWaitForWindowExposed(&read)) qWarning("read window not exposed");
                QTest::mouseClick(read.windowHandle(), Qt::LeftButton, {},
                                  read.button->geometry().center());
            });
        };
        read.showModal();
        log << "read returns";

        // The loops unwind from the inside out: the compose window closes, its showModal() returns
        // to the handler, the handler returns, and only then does the read window run FormClose
        // and leave its own loop.
        QCOMPARE(log, QStringList({"compose opens", "compose closes", "handler returns",
                                   "read closes", "read returns"}));
        QVERIFY(readVisible);
        QVERIFY(readStillModal);
        QVERIFY(composeIsTheModal);
        // One click from the read window's timer; the one sent while the compose window was modal
        // must not count.
        QCOMPARE(clicks, 1);
        QVERIFY(!read.isVisible());
        QCOMPARE(read.closes, 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(compose.isNull());
    }

    // The counts build up through the whole test, so each step relies on those before it. At the
    // end the mailbox has 5 activations and the login window 2.
    void activation() {
        ProbeForm login("FrmMain");
        ProbeForm mailbox("FrmPrin");
        // Places the two windows side by side.
        login.move(0, 0);
        mailbox.move(300, 0);
        login.show();
        QVERIFY(QTest::qWaitForWindowActive(&login));
        QCOMPARE(login.activations, 1);  // first activation after being shown

        mailbox.show();
        QVERIFY(activate(&mailbox));
        QCOMPARE(mailbox.activations, 1);

        QVERIFY(activate(&login));  // from another window of the program
        QCOMPARE(login.activations, 2);
        QVERIFY(activate(&mailbox));
        QCOMPARE(mailbox.activations, 2);

        // Back from a message box: not an activation of the window.
        QTimer::singleShot(0, [] {
            // Runs inside the message box's modal loop: it waits for the box to appear and become
            // active, then presses Return to dismiss it. Without that the warning below would
            // block forever.
            QMessageBox* box = nullptr;
            const bool shown = QTest::qWaitFor([&] {
                return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
            });
            if (!shown || !QTest::qWaitForWindowActive(box)) qWarning("no active message box");
            if (box) QTest::keyClick(box, Qt::Key_Return);
        });
        MessageBox::warning(QString::fromUtf8("Não há menssagens"));
        QVERIFY(activate(&mailbox));
        // The previous active form was this same mailbox, and the box in between does not count,
        // so the total stays at 2.
        QCOMPARE(mailbox.activations, 2);
        // Nor from any other window that is not one of the program's forms.
        QMessageBox lingering(QMessageBox::Information, "Lindqor Software", "Aberta");
        lingering.show();
        QVERIFY(activate(&lingering));
        QVERIFY(activate(&mailbox));
        QCOMPARE(mailbox.activations, 2);
        lingering.hide();

        // Back from another program, to the same window or another: not an activation either.
        focusAnotherProgram();
        // Proves that the activation was really lost; otherwise the unchanged count below would
        // mean nothing.
        QVERIFY(!mailbox.isActiveWindow());
        focusBack(&mailbox);
        QVERIFY(mailbox.isActiveWindow());
        QCOMPARE(mailbox.activations, 2);
        focusAnotherProgram();
        // The mailbox was the last active form, yet coming back to the login window leaves its
        // count at 2, since the activation came from outside the program.
        focusBack(&login);
        QVERIFY(login.isActiveWindow());
        QCOMPARE(login.activations, 2);
        // This switch starts from the login window, a form of the program, so it counts and takes
        // the mailbox to 3.
        QVERIFY(activate(&mailbox));
        QCOMPARE(mailbox.activations, 3);

        // A closed modal window of the program hands the activation back: that counts.
        ProbeForm read("FrmLerMSG");
        // Closing waits until the read window is active, so that its own activation is counted and
        // there is one to hand back.
        QTimer::singleShot(0, &read, [&] {
            if (!QTest::qWaitForWindowActive(&read)) qWarning("read window not active");
            read.close();
        });
        read.showModal();
        QCOMPARE(read.activations, 1);
        QVERIFY(activate(&mailbox));
        // Unlike the message box, the read window is a form of the program, so the return from it
        // raises the count from 3 to 4.
        QCOMPARE(mailbox.activations, 4);

        // Shown again: its first activation runs the hook again.
        mailbox.hide();
        mailbox.show();
        QVERIFY(activate(&mailbox));
        QCOMPARE(mailbox.activations, 5);
        QCOMPARE(login.activations, 2);
    }

    void frames_data() {
        // Flags are stored as plain ints, a type test data carries without registration: present
        // holds bits that must all be set, absent bits that must all be clear.
        QTest::addColumn<FormFrame>("frame");
        QTest::addColumn<int>("present");
        QTest::addColumn<int>("absent");
        const int onTop = Qt::WindowStaysOnTopHint;
        QTest::newRow("normal") << FormFrame::Normal << 0
                                << int(onTop | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
        QTest::newRow("normal on top") << FormFrame::NormalOnTop << onTop
                                       << int(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
        QTest::newRow("borderless on top")
            << FormFrame::BorderlessOnTop << int(onTop | Qt::FramelessWindowHint) << 0;
        QTest::newRow("system menu on top")
            << FormFrame::SystemMenuOnTop
            << int(onTop | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint)
            << int(Qt::WindowMaximizeButtonHint | Qt::FramelessWindowHint);
    }
    void frames() {
        QFETCH(FormFrame, frame);
        QFETCH(int, present);
        QFETCH(int, absent);
        ProbeForm form("FrmEnviarMSG");
        form.setFrame(frame);
        const int flags = int(form.windowFlags());
        QVERIFY(form.isWindow());
        // Compares with the whole mask, so one missing bit fails the row; a plain non-zero test
        // would accept any one of them.
        QCOMPARE(flags & present, present);
        QCOMPARE(flags & absent, 0);
    }

    // Enter (either key, keypad too) on a focused button presses it, whatever kind of button;
    // on an input it presses nothing.
    void enterPressesFocusedButton_data() {
        // Each row sends one key to the focused widget and states how often the push button and
        // the tool button must report a click.
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("pushClicks");
        QTest::addColumn<int>("toolClicks");
        QTest::newRow("Return on button") << "push" << int(Qt::Key_Return) << 0 << 1 << 0;
        QTest::newRow("keypad Enter on button")
            << "push" << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << 1 << 0;
        QTest::newRow("Return on tool button") << "tool" << int(Qt::Key_Return) << 0 << 0 << 1;
        // With Ctrl held, Return is not taken as a press.
        QTest::newRow("Ctrl+Return on button")
            << "push" << int(Qt::Key_Return) << int(Qt::ControlModifier) << 0 << 0;
        // Guards against a default button: Return typed in an input must not reach the push button
        // of the same window.
        QTest::newRow("Return on input") << "input" << int(Qt::Key_Return) << 0 << 0 << 0;
        // Space is Qt's own way to press a button; the Enter handling must not disturb it or add a
        // second click.
        QTest::newRow("Space on button") << "push" << int(Qt::Key_Space) << 0 << 1 << 0;
    }
    void enterPressesFocusedButton() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, pushClicks);
        QFETCH(int, toolClicks);
        ProbeForm form("FrmLerMSG");
        auto* tool = new QToolButton(&form);
        // Qt gives a tool button focus by Tab only by default; this lets it take focus by click as
        // well.
        tool->setFocusPolicy(Qt::StrongFocus);
        auto* input = new QLineEdit(&form);
        form.layout()->addWidget(tool);
        form.layout()->addWidget(input);
        QSignalSpy pushed(form.button, &QPushButton::clicked);
        QSignalSpy tooled(tool, &QToolButton::clicked);
        form.show();
        QVERIFY(activate(&form));
        QWidget* target = focus == "push"   ? static_cast<QWidget*>(form.button)
                          : focus == "tool" ? static_cast<QWidget*>(tool)
                                            : input;
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(pushed.count(), pushClicks);
        QCOMPARE(tooled.count(), toolClicks);
        // A disabled button must ignore Enter, so the count stays where the row left it.
        form.button->setEnabled(false);
        QTest::keyClick(&form, Qt::Key_Return);
        QCOMPARE(pushed.count(), pushClicks);
    }

    // A group box shows its caption on the top edge of its frame, and inside the frame exactly
    // the colour it was given.
    void groupBoxes_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("sky blue, caption") << "Acessar minha conta" << QColor(166, 202, 240);
        QTest::newRow("white, caption") << "Korvana" << QColor(Qt::white);
        QTest::newRow("white, no caption") << "" << QColor(Qt::white);
        QTest::newRow("button face") << "Mensagem" << QColor(240, 240, 240);
    }
    void groupBoxes() {
        QFETCH(QString, caption);
        QFETCH(QColor, colour);
        ProbeForm form("FrmMain");
        auto* box = new QGroupBox(caption, &form);
        // Changes a copy of the palette and gives it back, so only the background colour differs.
        // The box also has to fill its own background for that colour to show.
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, colour);
        box->setPalette(palette);
        box->setAutoFillBackground(true);
        // The pixel positions sampled below are chosen for exactly this size.
        box->setFixedSize(300, 120);
        form.layout()->addWidget(box);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QImage image = box->grab().toImage();
        // Inside the frame, away from its lines and the caption.
        for (const QPoint at : {QPoint(150, 60), QPoint(10, 110), QPoint(290, 30)})
            QCOMPARE(image.pixelColor(at), colour);
        // The frame's top line: the first row, at the middle of the width, that is not the
        // box's own colour (the caption is at the left).
        int line = 0;
        while (line < image.height() && image.pixelColor(150, line) == colour) ++line;
        // If no line were drawn, the search would run to the bottom of the image at 120 and fail
        // here.
        QVERIFY(line < 20);
        if (caption.isEmpty()) return;
        // Finds the first and last rows with dark pixels in a strip at the left, where the caption
        // is. The frame's own row is left out, so the line cannot pass for text.
        int first = -1;
        int last = -1;
        for (int y = 0; y < 30; ++y)
            for (int x = 12; x < 60; ++x)
                if (y != line && qGray(image.pixel(x, y)) < 100) {
                    if (first < 0) first = y;
                    last = y;
                }
        // The caption must reach both above and below the line: text on rows 2 to 12 with the line
        // at 7 passes, while text starting at row 9 would lie wholly inside the frame and fail.
        QVERIFY2(first >= 0 && first < line && line < last,
                 qPrintable(
                     QString("caption rows %1-%2, frame line %3").arg(first).arg(last).arg(line)));
    }

    void baseFontAndPlacement() {
        ProbeForm form("FrmCadUsu");
        QCOMPARE(form.font().pixelSize(), 11);
        // The button is given no font of its own; it takes the size from the window.
        QCOMPARE(form.button->font().pixelSize(), 11);
        form.resize(448, 410);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Centred only once the window is exposed, because the check uses the outer frame, whose
        // size is known only then.
        form.centerOnScreen();
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // One pixel is allowed because an even width or height has no exact middle pixel.
        QVERIFY((form.frameGeometry().center() - centre).manhattanLength() <= 1);
    }
};

KORVANA_TEST_MAIN(TestForms)
#include "tst_forms.moc"
