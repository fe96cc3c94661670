/*
 * Drives the compose window with simulated clicks and keys from a signed-in mailbox, then checks
 * the controls, the unsent row, the recorded message boxes and the rows in the store. Each test
 * gets a fresh fixture with two accounts and reaches the window through the mailbox, or through
 * the read window when answering. The global references such as FrmEnviarMSG belong to the program
 * and change as windows open and close, so tests follow a window through their own QPointer. A
 * sent or closed window is destroyed from the event loop, so settle() has to run before that
 * pointer can be expected to be null.
 */
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

#include "AppFixture.h"
#include "Drivers.h"
#include "ErrorOf.h"
#include "OtherCopy.h"
#include "TestMain.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"

using korvana::BoxIcon;

namespace {

// Both logins appear again, written out, in the SQL condition of answer(); a change here has to be
// made there too.
const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kBeto = QStringLiteral("beto@lindqor.com.br");
const QString kSenha = QStringLiteral("segredo1");
const QString kTitle = QStringLiteral("Lindqor Software");
// These texts are compared whole with what the boxes recorded, so their spelling and the carriage
// return inside kSelf are part of the expected value.
const QString kNoRecipient = QStringLiteral("Informe o destinário da menssagem!!");
const QString kNoSubject = QStringLiteral("Informe qual o assunto!!");
const QString kNoBody = QStringLiteral("Digite a menssagem para enviá-la!!");
const QString kSelf =
    QStringLiteral("Escolha outro destinário.\rNão pode enviar uma menssgem para você mesmo(a)");
const QString kSent = QStringLiteral("Sua menssagem foi enviada com sucesso!!");

// Picks a login from the dropped-down recipient list with the mouse.
korvana::DBLookupComboBox* recipients(TFrmEnviarMSG* w) {
    return control<korvana::DBLookupComboBox>(w, "TxtLocUsu");
}
korvana::DBEdit* subjectOf(TFrmEnviarMSG* w) { return control<korvana::DBEdit>(w, "TxtAssunto"); }
korvana::DBMemo* bodyOf(TFrmEnviarMSG* w) { return control<korvana::DBMemo>(w, "TxtMSG"); }
korvana::TableView* pendingOf(TFrmEnviarMSG* w) {
    // This view holds the row being written, before it is posted. Tests read its fields to see
    // what would be stored, and write to them to set a value that the controls did not supply.
    return control<korvana::TableView>(w, "TbEnviarMSG");
}
// FrmPrin is read at each call, so the mailbox must already be open; init() sees to that by
// signing in first.
korvana::TableView* listOf(const char* name) { return control<korvana::TableView>(FrmPrin, name); }

using drive::chooseRecipient;
using drive::pickRecipient;
using drive::type;

void fill(TFrmEnviarMSG* w, const QString& to, const QString& subject, const QString& body,
          bool byMouse = false) {
    drive::compose(w, to, subject, body, byMouse);
}

void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

// What the mailbox's views go through after a send, and how the compose window stood when
// the first of them closed.
struct Reopening {
    // Used as the context object of the connections below, whose lambdas capture this. Without it,
    // a view that changed state after the recorder was gone would write into freed memory.
    QObject context;  // its end drops the connections
    QStringList steps;
    // Turns null when the window is destroyed, so the recorder can ask whether it still exists
    // without touching a freed object.
    QPointer<TFrmEnviarMSG> window;
    // These three flags are set at the first recorded step and keep their false defaults if there
    // is none. A false value therefore means something only together with a check of steps.
    bool referenceSet = false;
    bool windowAlive = false;
    bool windowShown = false;

    // Must be made while the mailbox is open and before the click that sends; state changes that
    // happened earlier are not in steps.
    explicit Reopening(TFrmEnviarMSG* compose) : window(compose) {
        const std::pair<QString, korvana::TableView*> views[] = {
            {"TbMSG", listOf("TbMSG")},
            {"TbNoVas", listOf("TbNoVas")},
            {"TbRecebidas", listOf("TbRecebidas")}};
        // The lambda copies name and view, because the array they come from ends with the
        // constructor while the connections live on.
        for (const auto& [name, view] : views)
            QObject::connect(view, &korvana::TableView::stateChanged, &context, [this, name, view] {
                // Tested before the step is appended, so the snapshot is taken once, at the first
                // change. Later changes, such as the views opening again, leave it as it was.
                if (steps.isEmpty()) {
                    referenceSet = FrmEnviarMSG != nullptr;
                    windowAlive = !window.isNull();
                    windowShown = window && window->isVisible();
                }
                // The signal carries no direction here, so it is read from the view: TbMSG found
                // inactive is recorded as "TbMSG close", found active as "TbMSG open".
                steps << name + (view->active() ? " open" : " close");
            });
    }
};

// Compared as an exact list: all three views close before the first one opens again, in the same
// order both times. A single view closed and reopened on its own would fail the comparison.
const QStringList kReopened = {"TbMSG close", "TbNoVas close", "TbRecebidas close",
                               "TbMSG open",  "TbNoVas open",  "TbRecebidas open"};

}  // namespace

// Qt Test runs the private slots as tests, apart from the four reserved names for setup and
// cleanup and the _data slots that supply rows. Helpers such as openCompose() and stored()
// therefore stay outside that section.
class TestCompose : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> app;
    QString anaHash;  // hashing is slow: once for all tests

    // A compose window for a new message, opened from the signed-in mailbox.
    QPointer<TFrmEnviarMSG> openCompose() {
        // Returns null on failure instead of using QVERIFY, which returns without a value and so
        // cannot be used in a function with a result. Callers have to QVERIFY the pointer before
        // using it.
        click(control<QPushButton>(FrmPrin, "BitBtn1"));
        AppFixture::settle();
        // A new opening replaces the reference, so right after the click it designates the window
        // just made, even when an older compose window is still on screen.
        QPointer<TFrmEnviarMSG> w = FrmEnviarMSG;
        if (!w || !w->isVisible()) return nullptr;
        // QApplication::focusWidget() is null while no window of the program is active, and the
        // Tab test sends its keys there.
        if (!QTest::qWaitForWindowActive(w)) return nullptr;
        return w;
    }

    // Counts the rows of all senders. The fixture starts without messages, so 0 means that nothing
    // was written, except in tests that add a message themselves.
    int stored() { return app->store().count(QStringLiteral("TBMsg")); }

private slots:
    void initTestCase() {
        // Set once, ahead of the first init(), so the windows of all tests are built under the
        // same locale whatever the machine uses.
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        anaHash = korvana::PasswordHash::hash(kSenha);
    }

    void init() {
        // Runs before each test and each data row. The accounts must be in the store before the
        // sign-in that needs them, and a failed check here makes Qt Test skip the test itself.
        app = std::make_unique<AppFixture>();
        app->store().addAccount(kAna, anaHash);
        app->store().addAccount(kBeto, anaHash);  // signs in only on the other copy
        app->showLogin();
        app->signIn(kAna, kSenha);
        QVERIFY(FrmPrin && FrmPrin->isVisible());
        // Boxes recorded up to here are dropped, so the counts in the tests cover just what the
        // test itself caused.
        app->boxes().clear();
    }

    // Runs after a failed test as well, so windows left open by an early return do not reach the
    // next one.
    void cleanup() { app.reset(); }

    void opensReady() {
        QPointer<TFrmEnviarMSG> w = openCompose();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Korvana - Enviar Menssagem"));
        // Asks the window for its own focus child, so the answer does not depend on which window
        // is active.
        QCOMPARE(w->focusWidget(), control<QPushButton>(w, "BdcEnviar"));
        QCOMPARE(pendingOf(w)->field("Usuario").asString(), kAna);
        QVERIFY(recipients(w)->shownValue().isEmpty());
        // Every account is offered, the sender's own included.
        QVERIFY(recipients(w)->findText(kAna) >= 0);
        QVERIFY(recipients(w)->findText(kBeto) >= 0);

        // Tab goes through the buttons, then the inputs from top to bottom, and round again.
        QStringList order;
        // Focus starts on BdcEnviar, one of five stops. Four Tabs visit the others and the fifth
        // has to come back to BdcEnviar, which shows that the ring is closed and has no further
        // stop.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order,
                 QStringList({"BdcLimpar", "TxtLocUsu", "TxtAssunto", "TxtMSG", "BdcEnviar"}));
    }

    void refusedChecks_data() {
        QTest::addColumn<QString>("presetPara");  // written into the row, not chosen
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("droppedDown");
        // The first rows leave several things wrong at once and expect one box, which fixes the
        // order of the checks: recipient, then subject, then body.
        QTest::newRow("all empty: recipient first") << ""
                                                    << ""
                                                    << ""
                                                    << "" << kNoRecipient << "TxtLocUsu" << true;
        // The address goes straight into the row and the box stays empty, so a PARA that is filled
        // but matches no account must still be refused.
        QTest::newRow("recipient not listed") << "ninguem@lindqor.com.br"
                                              << ""
                                              << "Oi"
                                              << "Oi" << kNoRecipient << "TxtLocUsu" << true;
        QTest::newRow("no subject, no body: subject first")
            << "" << kBeto << ""
            << "" << kNoSubject << "TxtAssunto" << false;
        QTest::newRow("no body") << "" << kBeto << "Oi"
                                 << "" << kNoBody << "TxtMSG" << false;
        // The sender's own login is in the list and can be chosen, so the refusal comes at
        // sending. Everything else is filled in, which leaves this rule as the sole reason.
        QTest::newRow("oneself") << "" << kAna << "Oi"
                                 << "Oi" << kSelf << "TxtLocUsu" << true;
    }

    void refusedChecks() {
        QFETCH(QString, presetPara);
        QFETCH(QString, to);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QString, text);
        QFETCH(QString, focus);
        QFETCH(bool, droppedDown);

        QPointer<TFrmEnviarMSG> w = openCompose();
        QVERIFY(w);
        if (!presetPara.isEmpty()) pendingOf(w)->field("PARA").setAsString(presetPara);
        fill(w, to, subject, body);
        // Cleared after filling, so that the list of texts compared below holds just the box
        // raised by the click.
        app->boxes().clear();
        click(control<QPushButton>(w, "BdcEnviar"));

        QCOMPARE(app->boxes().texts(), QStringList{text});
        QCOMPARE(app->boxes().last().title, kTitle);
        QCOMPARE(app->boxes().last().icon, BoxIcon::Information);
        QCOMPARE(w->focusWidget()->objectName(), focus);
        // Checked in both directions: the list must be down after a recipient refusal and must
        // stay up when the subject or body is at fault.
        QCOMPARE(recipients(w)->view()->isVisible(), droppedDown);
        recipients(w)->hidePopup();
        // Nothing stored, everything as typed.
        QVERIFY(w->isVisible());
        QCOMPARE(stored(), 0);
        // For the unlisted recipient the expected value is empty, since the preset address was
        // written to the row and not chosen in the box.
        QCOMPARE(recipients(w)->shownValue(), to);
        QCOMPARE(subjectOf(w)->text(), subject);
        QCOMPARE(bodyOf(w)->text(), body);
    }

    void send_data() {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("byMouse");
        // Spaces or line breaks alone count as filled in, unlike the empty strings in
        // refusedChecks_data(), and are expected in the store exactly as typed, with no trimming.
        QTest::newRow("plain, picked with the mouse") << "Reunião"
                                                      << "Amanhã às 10h.\nSala 2." << true;
        QTest::newRow("blank subject") << "   "
                                       << "corpo" << false;
        QTest::newRow("blank body") << "Assunto"
                                    << "   " << false;
        QTest::newRow("only line breaks") << "Assunto"
                                          << "\n\n"
                                          << false;
    }

    void send() {
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(bool, byMouse);
        QPointer<TFrmEnviarMSG> w = openCompose();
        QVERIFY(w);
        fill(w, kBeto, subject, body, byMouse);
        // Made after the filling and before the click, so the steps it holds belong to the send.
        Reopening reopening(w);
        click(control<QPushButton>(w, "BdcEnviar"));

        // The sender's sent list holds it at once, without waiting for a tick.
        QCOMPARE(listOf("TbMSG")->rowCount(), 1);
        QCOMPARE(app->boxes().texts(), QStringList{kSent});
        QCOMPARE(app->boxes().last().icon, BoxIcon::Information);
        // Modeless: closed before the views are reopened, freed once the click is handled.
        QCOMPARE(reopening.steps, kReopened);
        // Taken when the first view closed: by then the reference was already empty and the window
        // hidden, but the object still existed.
        QVERIFY(!reopening.referenceSet);
        QVERIFY(reopening.windowAlive && !reopening.windowShown);
        QCOMPARE(FrmEnviarMSG, nullptr);
        // The click has returned, yet the object must still be there, because its own button
        // handler was running until then. It goes when settle() lets the queued destruction
        // happen.
        QVERIFY(w);
        AppFixture::settle();
        QVERIFY(!w);

        const auto rows = app->store().rows(QStringLiteral("TBMsg"));
        QCOMPARE(rows.size(), 1);
        const QVariantMap row = rows.first();
        QCOMPARE(row.value("Usuario").toString(), kAna);
        QCOMPARE(row.value("PARA").toString(), kBeto);
        QCOMPARE(row.value("ASSUNTO").toString(), subject);
        QCOMPARE(row.value("MSG").toString(), body);
        QCOMPARE(row.value("LIDA").toString(), QStringLiteral("N"));
        // The value depends on the clock, so the test asks only that it is filled.
        QVERIFY(!row.value("DATA").toString().isEmpty());
        // Ties the row shown in the sent list to the stored one by its key; equal texts alone
        // would not prove that they are the same message.
        QCOMPARE(listOf("TbMSG")->field("ID").asInteger(), row.value("ID").toLongLong());
    }

    // A subject pasted with line breaks is stored on one line, a blank for each break.
    void pastedSubjectIsOneLine() {
        QPointer<TFrmEnviarMSG> w = openCompose();
        QVERIFY(w);
        fill(w, kBeto, QStringLiteral("Ata: "), QStringLiteral("Segue."));
        QGuiApplication::clipboard()->setText(QStringLiteral("reunião\nde março\r\nfim"));
        subjectOf(w)->setFocus();
        QTest::keyClick(subjectOf(w), Qt::Key_V, Qt::ControlModifier);
        // The bare line feed gives one blank, and the carriage return with line feed also gives
        // one, not two. The typed "Ata: " stays in front, so the paste went in at the end of the
        // text.
        QCOMPARE(subjectOf(w)->text(), QStringLiteral("Ata: reunião de março fim"));
        click(control<QPushButton>(w, "BdcEnviar"));
        AppFixture::settle();
        // value(0) yields an empty map when nothing was stored, so the comparison fails cleanly
        // instead of indexing past the end.
        QCOMPARE(app->store().rows(QStringLiteral("TBMsg")).value(0).value("ASSUNTO").toString(),
                 QStringLiteral("Ata: reunião de março fim"));
    }

    // The message table is unreadable for the moment after the success box: reopening the lists
    // fails once, and the next tick brings every list back, with no further box.
    void listsRecoverFromAFailedReopening() {
        // Addressed to the signed-in account, so the list of new messages has a row of its own to
        // bring back besides the sent one.
        app->store().addMessage(kBeto, kAna, "antes", "x");
        QPointer<TFrmEnviarMSG> w = openCompose();
        QVERIFY(w);
        fill(w, kBeto, "Assunto", "Corpo");
        TempStore& other = app->store();
        // The boxes serve as the clock. The success box renames the table away just before the
        // views are reopened, and the error box that follows renames it back, so exactly one
        // reopening meets the missing table.
        const auto whileOpen = app->boxes().whileOpen([&](const korvana::BoxRecord& box) {
            if (box.text == kSent) other.execute("ALTER TABLE \"TBMsg\" RENAME TO \"TBMsgFora\"");
            if (box.icon == BoxIcon::Error)
                other.execute("ALTER TABLE \"TBMsgFora\" RENAME TO \"TBMsg\"");
        });
        click(control<QPushButton>(w, "BdcEnviar"));
        AppFixture::settle();
        const QStringList boxes = app->boxes().texts();
        // One success box and one error box. The count must still be 2 after three more ticks, so
        // neither the recovery nor later refreshes raise another.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.first(), kSent);
        for (int i = 0; i < 3; ++i) AppFixture::tick(FrmPrin);
        QCOMPARE(app->boxes().count(), 2);
        for (korvana::TableView* list : {listOf("TbMSG"), listOf("TbNoVas"), listOf("TbRecebidas")})
            QVERIFY(list->active() && list->hasReadRows());
        QCOMPARE(listOf("TbMSG")->rowCount(), 1);
        QCOMPARE(listOf("TbNoVas")->rowCount(), 1);
        QCOMPARE(control<korvana::DBGrid>(FrmPrin, "DBGNovas")->model()->rowCount(), 1);
    }

    // With many accounts the dropped-down recipient list shows a few rows below the box and a
    // scroll bar, not every account over the whole screen; a row further down is reached by
    // scrolling and chosen with the mouse.
    void longRecipientListScrolls() {
        // Numbers are padded to two digits, pessoa00 to pessoa61. With the two accounts from
        // init() that makes 64 entries, so the last index is 63 and belongs to pessoa61.
        for (int i = 0; i < 62; ++i)
            app->store().addAccount(
                QStringLiteral("pessoa%1@lindqor.com.br").arg(i, 2, 10, QChar('0')), anaHash);
        QPointer<TFrmEnviarMSG> w = openCompose();
        QVERIFY(w);
        korvana::DBLookupComboBox* box = recipients(w);
        QCOMPARE(box->count(), 64);
        QTest::mouseClick(box, Qt::LeftButton);
        QAbstractItemView* list = box->view();
        QTRY_VERIFY(list->isVisible());
        const QWidget* popup = list->window();
        const int rowHeight = list->sizeHintForRow(0);
        // sizeHintForRow() gives -1 for a row that does not exist, which would make the height
        // limit below meaningless.
        QVERIFY(rowHeight > 0);
        QVERIFY(box->maxVisibleItems() >= 5);
        // One row more than maxVisibleItems() is allowed, to leave room for the popup's frame.
        QVERIFY2(
            popup->height() <= (box->maxVisibleItems() + 1) * rowHeight,
            qPrintable(QString("%1 px for rows of %2 px").arg(popup->height()).arg(rowHeight)));
        QVERIFY(popup->height() < popup->screen()->availableGeometry().height() / 2);
        QVERIFY(list->verticalScrollBar()->isVisible());
        // It drops down from the box rather than over it.
        QVERIFY(popup->geometry().top() >= box->mapToGlobal(QPoint(0, box->height())).y() - 1);

        // The last account, scrolled to with the mouse wheel, then clicked.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QModelIndex last = list->model()->index(63, box->modelColumn());
        // The row's rectangle is worked out again each time, as it moves with the scrolling. The
        // limit of 64 turns ends the loop if the wheel has no effect, and the check after it then
        // reports the failure.
        for (int i = 0; i < 64 && !list->viewport()->rect().contains(list->visualRect(last)); ++i) {
            // An angle delta of -120 is one notch of an ordinary wheel, turned towards the end of
            // the list.
            QWheelEvent wheel(
                QPointF(list->viewport()->rect().center()),
                list->viewport()->mapToGlobal(QPointF(list->viewport()->rect().center())), QPoint(),
                QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &wheel);
        }
        QVERIFY(list->viewport()->rect().contains(list->visualRect(last)));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(last).center());
        QTRY_VERIFY(!list->isVisible());
        // The shown text and the field of the row are checked separately, since the row is what
        // gets stored.
        QCOMPARE(box->shownValue(), QStringLiteral("pessoa61@lindqor.com.br"));
        QCOMPARE(pendingOf(w)->field("PARA").asString(), QStringLiteral("pessoa61@lindqor.com.br"));
    }

    // A fixed frame (nothing to resize or maximise), and Enter on a focused button presses it.
    void fixedSizeAndEnterOnButtons() {
        QPointer<TFrmEnviarMSG> w = openCompose();
        QVERIFY(w);
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QCOMPARE(w->size(), w->minimumSize());
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        fill(w, kBeto, "Assunto", "Corpo");
        control<QPushButton>(w, "BdcLimpar")->setFocus();
        QTest::keyClick(control<QPushButton>(w, "BdcLimpar"), Qt::Key_Return);
        QVERIFY(subjectOf(w)->text().isEmpty());
        QVERIFY(bodyOf(w)->text().isEmpty());
        // The first key press cleared the inputs, so they are filled again before sending. Return
        // and the keypad's Enter are different keys in Qt, and each is tried once.
        fill(w, kBeto, "Assunto", "Corpo");
        control<QPushButton>(w, "BdcEnviar")->setFocus();
        QTest::keyClick(control<QPushButton>(w, "BdcEnviar"), Qt::Key_Enter, Qt::KeypadModifier);
        AppFixture::settle();
        QCOMPARE(stored(), 1);
        QVERIFY(!w || !w->isVisible());
    }

    void clearKeepsSender() {
        QPointer<TFrmEnviarMSG> w = openCompose();
        QVERIFY(w);
        fill(w, kBeto, "Assunto", "Corpo");
        click(control<QPushButton>(w, "BdcLimpar"));

        QVERIFY(w->isVisible());
        QVERIFY(subjectOf(w)->text().isEmpty());
        QVERIFY(bodyOf(w)->text().isEmpty());
        QVERIFY(recipients(w)->shownValue().isEmpty());
        QVERIFY(pendingOf(w)->field("PARA").asString().isEmpty());
        // Clearing empties the inputs but must leave the sender, which no control of this window
        // supplies; without it the next message would have no author.
        QCOMPARE(pendingOf(w)->field("Usuario").asString(), kAna);
        QCOMPARE(app->boxes().count(), 0);
        QCOMPARE(stored(), 0);

        // What was cleared does not come back with the next send.
        fill(w, kBeto, "Novo", "Outro");
        click(control<QPushButton>(w, "BdcEnviar"));
        const auto rows = app->store().rows(QStringLiteral("TBMsg"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("ASSUNTO").toString(), QStringLiteral("Novo"));
        QCOMPARE(rows.first().value("MSG").toString(), QStringLiteral("Outro"));
    }

    void closeWithoutSending() {
        QPointer<TFrmEnviarMSG> w = openCompose();
        QVERIFY(w);
        fill(w, kBeto, "Assunto", "Corpo");
        // Closing with text typed in discards it without asking: no box, no stored row, and the
        // reference emptied.
        w->close();
        AppFixture::settle();
        QVERIFY(!w);
        QCOMPARE(FrmEnviarMSG, nullptr);
        QCOMPARE(stored(), 0);
        QCOMPARE(app->boxes().count(), 0);
    }

    void twoWindowsSendOnTheirOwn() {
        QPointer<TFrmEnviarMSG> first = openCompose();
        QPointer<TFrmEnviarMSG> second = openCompose();
        // The first window is still on screen when the second opens, so releaseReplaced() leaves
        // it alone and both live on, with the reference on the newer one.
        QVERIFY(first && second && first != second);
        QCOMPARE(FrmEnviarMSG, second.data());
        fill(first, kBeto, "Primeira", "um");
        fill(second, kBeto, "Segunda", "dois");

        // Sends from the window that the reference does not designate, so a send that went through
        // FrmEnviarMSG would store the wrong text.
        click(control<QPushButton>(first, "BdcEnviar"));
        AppFixture::settle();
        QVERIFY(!first);
        QVERIFY(second && second->isVisible());
        // Any close empties the reference.
        QCOMPARE(FrmEnviarMSG, nullptr);
        QCOMPARE(subjectOf(second)->text(), QStringLiteral("Segunda"));

        // The reference is already null here, so this send also shows that a window works without
        // it.
        click(control<QPushButton>(second, "BdcEnviar"));
        AppFixture::settle();
        QVERIFY(!second);
        QCOMPARE(FrmEnviarMSG, nullptr);
        const auto rows = app->store().rows(QStringLiteral("TBMsg"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).value("ASSUNTO").toString(), QStringLiteral("Primeira"));
        QCOMPARE(rows.at(1).value("ASSUNTO").toString(), QStringLiteral("Segunda"));
        QCOMPARE(listOf("TbMSG")->rowCount(), 2);
    }

    void logOffClosesComposeWindows() {
        QPointer<TFrmEnviarMSG> first = openCompose();
        QPointer<TFrmEnviarMSG> second = openCompose();
        QVERIFY(first && second);
        fill(first, kBeto, "Primeira", "um");
        fill(second, kBeto, "Segunda", "dois");

        // The reference reaches just the second window, so logging off has to find the first one
        // by other means. Both go without sending or storing what was typed.
        click(control<QPushButton>(FrmPrin, "LblLogout"));
        AppFixture::settle();
        QVERIFY(!first);
        QVERIFY(!second);
        QCOMPARE(FrmEnviarMSG, nullptr);
        QCOMPARE(stored(), 0);
    }

    void storeErrorKeepsWindow() {
        QPointer<TFrmEnviarMSG> w = openCompose();
        QVERIFY(w);
        fill(w, kBeto, "Assunto", "Corpo");
        Reopening reopening(w);
        // Another copy makes the store refuse new messages.
        const bool server = app->store().isServer();
        // PostgreSQL needs a trigger function and a trigger that calls it, while SQLite takes the
        // body inside the trigger. Both raise 'recusado', the word looked for in the error text
        // further down.
        app->store().execute(
            server ? QStringLiteral("CREATE FUNCTION recusa() RETURNS trigger LANGUAGE plpgsql AS "
                                    "$$ BEGIN RAISE EXCEPTION 'recusado'; END $$; CREATE TRIGGER "
                                    "recusa BEFORE INSERT ON \"TBMsg\" FOR EACH ROW EXECUTE "
                                    "FUNCTION recusa()")
                   : QStringLiteral("CREATE TRIGGER recusa BEFORE INSERT ON \"TBMsg\" BEGIN "
                                    "SELECT RAISE(ABORT, 'recusado'); END"));
        click(control<QPushButton>(w, "BdcEnviar"));

        QCOMPARE(app->boxes().count(), 1);
        QCOMPARE(app->boxes().last().title, QStringLiteral("Korvana"));
        QCOMPARE(app->boxes().last().icon, BoxIcon::Error);
        // The store's own text for the refused write (which says whether the message went),
        // as the same write on the program's store gives it; the window adds nothing.
        korvana::TableView same(&app->session().store(), QStringLiteral("TBMsg"));
        same.open();
        same.append();
        // The explicit QString around the literals gives all pairs the same type, which the braced
        // list needs in order to be iterated.
        for (const auto& [column, value] :
             {std::pair{"Usuario", kAna}, std::pair{"PARA", kBeto},
              std::pair{"ASSUNTO", QString("Assunto")}, std::pair{"MSG", QString("Corpo")},
              std::pair{"LIDA", QString("N")}})
            same.field(column).setAsString(value);
        const QString storeText = errorOf([&] { same.post(); });
        QVERIFY2(storeText.contains("recusado"), qPrintable(storeText));
        QCOMPARE(app->boxes().last().text, korvana::MessageBox::withFullStop(storeText));
        AppFixture::settle();
        QVERIFY(w && w->isVisible());
        QCOMPARE(FrmEnviarMSG, w.data());
        QCOMPARE(recipients(w)->shownValue(), kBeto);
        QCOMPARE(subjectOf(w)->text(), QStringLiteral("Assunto"));
        QCOMPARE(bodyOf(w)->text(), QStringLiteral("Corpo"));
        QCOMPARE(stored(), 0);
        // A refused send must leave the mailbox's views alone; no step at all means that none was
        // closed.
        QVERIFY(reopening.steps.isEmpty());

        // Once the store takes rows again, the same window sends what was typed.
        app->store().execute(server ? QStringLiteral("DROP TRIGGER recusa ON \"TBMsg\"")
                                    : QStringLiteral("DROP TRIGGER recusa"));
        app->boxes().clear();
        click(control<QPushButton>(w, "BdcEnviar"));
        QCOMPARE(app->boxes().texts(), QStringList{kSent});
        QCOMPARE(app->store().count(QStringLiteral("TBMsg"), "\"ASSUNTO\" = 'Assunto'"), 1);
    }

    void answer_data() {
        QTest::addColumn<bool>("sendIt");
        QTest::newRow("sent") << true;
        QTest::newRow("closed unsent") << false;
    }

    void answer() {
        QFETCH(bool, sendIt);
        app->store().addMessage(kBeto, kAna, QStringLiteral("Almoço?"), QStringLiteral("Vamos?"));
        // The message was added after the sign-in, so the list of new messages shows it only once
        // a tick has read the table again.
        AppFixture::tick(FrmPrin);
        QCOMPARE(listOf("TbNoVas")->rowCount(), 1);

        // Drives both modal windows as they come up; what the answer looked like is kept.
        bool readBehind = false, focusOnSend = false;
        // Counts how deep the nested callbacks got: 1 in the read window, 2 in the compose window.
        // A callback that did not run would skip its checks silently, so the value is verified at
        // the end.
        int step = 0;
        QString sender, recipient, subject, body;
        // Made inside the callback, where the window exists, and read after both modal windows are
        // gone, so it is owned out here.
        std::unique_ptr<Reopening> reopening;
        auto* novas = control<korvana::DBGrid>(FrmPrin, "DBGNovas");
        whileModal<TFrmLerMSG>(
            [novas] {
                QTest::mouseDClick(novas->viewport(), Qt::LeftButton, {},
                                   novas->visualRect(novas->model()->index(0, 0)).center());
            },
            [&](TFrmLerMSG* reader) {
                step = 1;
                whileModal<TFrmEnviarMSG>(
                    [reader] { click(control<QPushButton>(reader, "BdcResponder")); },
                    [&](TFrmEnviarMSG* w) {
                        step = 2;
                        readBehind = reader->isVisible();
                        focusOnSend = w->focusWidget() == control<QPushButton>(w, "BdcEnviar");
                        sender = pendingOf(w)->field("Usuario").asString();
                        recipient = recipients(w)->shownValue();
                        subject = subjectOf(w)->text();
                        body = bodyOf(w)->text();
                        // Set up before the branch, so that closing unsent is recorded too and can
                        // be shown to reopen nothing.
                        reopening = std::make_unique<Reopening>(w);
                        if (sendIt) {
                            type(bodyOf(w), QStringLiteral("Vamos!"));
                            click(control<QPushButton>(w, "BdcEnviar"));
                        } else {
                            w->close();
                        }
                    });
            });
        AppFixture::settle();

        QCOMPARE(step, 2);
        QVERIFY(readBehind);
        QVERIFY(focusOnSend);
        // Modal: still current and on screen while the views are reopened; closed after.
        QCOMPARE(reopening->steps, sendIt ? kReopened : QStringList{});
        // The opposite of the modeless case in send(), where the reference was empty and the
        // window hidden at the first close.
        if (sendIt) QVERIFY(reopening->referenceSet && reopening->windowShown);
        QVERIFY(!reopening->window);
        QCOMPARE(sender, kAna);
        QCOMPARE(recipient, kBeto);
        // The answer takes over the subject unchanged, with no prefix, while the body starts
        // empty.
        QCOMPARE(subject, QStringLiteral("Almoço?"));
        QVERIFY(body.isEmpty());
        // The reader is hidden but its reference still designates an object, unlike FrmEnviarMSG,
        // which is emptied.
        QVERIFY(!FrmLerMSG->isVisible());
        QCOMPARE(FrmEnviarMSG, nullptr);
        // The original message has the same subject but runs the other way, so naming sender and
        // recipient keeps it out of the count.
        const QString answers =
            "\"Usuario\" = 'ana@lindqor.com.br' AND \"PARA\" = 'beto@lindqor.com.br' "
            "AND \"ASSUNTO\" = 'Almoço?' AND \"LIDA\" = 'N'";
        QCOMPARE(app->store().count(QStringLiteral("TBMsg"), answers), sendIt ? 1 : 0);
        QCOMPARE(app->boxes().texts(), sendIt ? QStringList{kSent} : QStringList{});
    }

    // A subject longer than its box shows its start, in the read window and in the answer, as
    // an input does whose value the program put in.
    void longSubjectShowsItsStart() {
        // 19 characters at the front, 73 fillers and 8 at the end make a subject of 100.
        const QString subject =
            QStringLiteral("Começo do assunto, ") + QString(73, u'x') + QStringLiteral(" e o fim");
        app->store().addMessage(kBeto, kAna, subject, QStringLiteral("Vamos?"));
        AppFixture::tick(FrmPrin);
        // Where the start of the text is, once the input has painted itself.
        auto showsStart = [&](korvana::DBEdit* input) {
            QCOMPARE(input->text(), subject);
            // Makes sure the case is a real one: if the text fitted the box, its start would show
            // in any case.
            QVERIFY(input->fontMetrics().horizontalAdvance(subject) > input->width());
            // Renders the input and discards the picture; the painting is what matters, as the
            // cursor position is asked for afterwards.
            static_cast<void>(input->grab());
            QCOMPARE(input->cursorPosition(), 0);
            const int cursorX = input->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
            QVERIFY2(cursorX < input->width() / 4, qPrintable(QString::number(cursorX)));
        };
        bool readChecked = false, answerChecked = false;
        auto* novas = control<korvana::DBGrid>(FrmPrin, "DBGNovas");
        whileModal<TFrmLerMSG>(
            [novas] {
                QTest::mouseDClick(novas->viewport(), Qt::LeftButton, {},
                                   novas->visualRect(novas->model()->index(0, 0)).center());
            },
            [&](TFrmLerMSG* reader) {
                showsStart(control<korvana::DBEdit>(reader, "TxtAssunto"));
                // A failed check inside the lambda returns from the lambda alone, so the outcome
                // is carried out in a flag. The flag also stays false if the window did not come
                // up.
                readChecked = !QTest::currentTestFailed();
                whileModal<TFrmEnviarMSG>(
                    [reader] { click(control<QPushButton>(reader, "BdcResponder")); },
                    [&](TFrmEnviarMSG* w) {
                        showsStart(subjectOf(w));
                        answerChecked = !QTest::currentTestFailed();
                        w->close();
                    });
            });
        AppFixture::settle();
        QVERIFY(readChecked);
        QVERIFY(answerChecked);
    }

    // A second process stands in for the recipient's copy, re-reading "Novas" every second.
    void deliveredToAnotherCopy() {
        QProcess other;
        // Error output goes straight to the test's own, which leaves standard output to the lines
        // read below.
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QStringLiteral(KORVANA_OTHER_COPY), {app->storePath(), kBeto, "30000", kSenha});
        QVERIFY(other.waitForStarted());
        // Nothing is sent until the other process reports ready, so its start-up time does not eat
        // into the deadline.
        QVERIFY(nextLine(other, 10000).startsWith("READY"));

        QPointer<TFrmEnviarMSG> w = openCompose();
        QVERIFY(w);
        fill(w, kBeto, "Entre cópias", "Chegou?");
        QElapsedTimer sinceSend;
        sinceSend.start();
        click(control<QPushButton>(w, "BdcEnviar"));
        QCOMPARE(app->boxes().texts(), QStringList{kSent});
        const qint64 id = listOf("TbMSG")->field("ID").asInteger();
        QVERIFY(id > 0);

        // The other copy lists it at one of its next refreshes (how soon is the benchmark's
        // business; the deadline is only a way out).
        const int deadlineMs = 15000;
        QByteArray seen;
        // Lines that do not start with "SEEN " are passed over. Each read gets just the time that
        // is left: 6000 ms after the start, the next may wait 9000 ms.
        while (seen.isEmpty() && sinceSend.elapsed() < deadlineMs) {
            const QByteArray line = nextLine(other, int(deadlineMs - sinceSend.elapsed()));
            if (line.startsWith("SEEN ")) seen = line;
        }
        // Told to quit before the result is checked, because a failing QVERIFY2 returns at once
        // and would skip this.
        other.write("quit\n");
        other.waitForFinished(5000);
        QVERIFY2(!seen.isEmpty(), "the other copy did not list the message");
        // The second word of the line is the message's ID. If it were absent, value(1) would be
        // empty and convert to 0, which cannot equal an id checked to be above 0.
        QCOMPARE(seen.split(' ').value(1).toLongLong(), id);
    }
};

// The class with Q_OBJECT is defined in this source file, not in a header, so its moc output has
// to be included after it.
KORVANA_TEST_MAIN(TestCompose)
#include "tst_compose.moc"
