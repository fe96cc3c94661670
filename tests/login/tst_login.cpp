/*
 * Exercises the sign-in window: what it says when it refuses, which mailbox it opens, how stored
 * passwords and accented logins are treated, and how its banner moves. A test gets a fresh
 * fixture, usually adds accounts, calls start() to show the window, signs in, and then compares
 * the window, the session and the stored rows. start() and logOff() remember the mailbox form
 * present at that moment, and mailboxOpened() relies on this to tell a newly opened one from it.
 * The banner tests call Tick by hand, so their results depend on a count of ticks and not on the
 * clock.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "AppFixture.h"
#include "TestMain.h"
#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"
#include "toolkit/Form.h"

using korvana::PasswordHash::Verdict;

namespace {

const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kBeto = QStringLiteral("beto@lindqor.com.br");
const QString kSenha = QStringLiteral("certa");
const QString kIncomplete =
    QStringLiteral("Dados incompletos! Informe seu login e senha de acesso ao sistema Korvana.");
// An unknown login and a wrong password are refused in different words; statusTexts depends on the
// two texts staying distinct.
const QString kUnknown = QStringLiteral("Usuário ou senha inválida!");
const QString kWrong = QStringLiteral("Senha inválida");

// The spaced letters, colons and dots are compared exactly: login x gives a title ending in "..::
// x ::..".
QString titleFor(const QString& login) {
    return QStringLiteral("Korvana - B E M  V I N D O ..:: ") + login + QStringLiteral(" ::..");
}

// The state of the banner after one tick of whichever timer runs, as the event loop would.
struct BannerState {
    int flash = 0;
    int flash1 = 0;
    // The text colour of Label2, read from the palette's WindowText role; a colour set by other
    // means would not show here.
    QColor colour;
    // Whether the timer counts as active, which is not whether it wakes the program:
    // bannerStillStopsWaking expects true here while waking() is false.
    bool tempoCor = false;
    bool timer1 = false;
};

korvana::Timer* tempoCorTimer() { return control<korvana::Timer>(FrmMain, "TempoCor"); }
korvana::Timer* timer1Timer() { return control<korvana::Timer>(FrmMain, "Timer1"); }

// The braces fill BannerState by position, so the order must follow the fields. Swapping the two
// gauges or the two timers would still compile and quietly exchange their values.
BannerState bannerState() {
    return {control<korvana::Gauge>(FrmMain, "Flash")->progress(),
            control<korvana::Gauge>(FrmMain, "Flash1")->progress(),
            control<QLabel>(FrmMain, "Label2")->palette().color(QPalette::WindowText),
            tempoCorTimer()->isActive(), timer1Timer()->isActive()};
}

// Entry 0 is the state before the first tick, so the result has ticks + 1 entries and an index is
// a tick number counted from this call. With 0 ticks it holds just the present state. A later call
// goes on from where the banner stands: 5049 ticks and then 1 reach tick 5050.
QVector<BannerState> runBanner(int ticks) {
    QVector<BannerState> states{bannerState()};
    for (int i = 0; i < ticks; ++i) {
        // Ticking directly saves waiting for the 40 ms timers: the 6000 ticks of the longest
        // banner row would take four minutes.
        FrmMain->Tick();
        states << bannerState();
    }
    return states;
}

// Types text key by key; a letter outside ASCII comes as a key event carrying its text, which
// QTest::keyClicks cannot send (a combining accent too).
void typeKeys(QWidget* input, const QString& text) {
    // The loop goes by UTF-16 unit, so a letter and its combining accent are sent as two events. A
    // character outside the basic plane would be split into two halves.
    for (const QChar c : text) {
        // Below 128 the cast to char loses nothing. An e with acute accent as one character is 233
        // and takes the other branch.
        if (c.unicode() < 128)
            QTest::keyClick(input, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, input, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

QLineEdit* loginInput() { return control<QLineEdit>(FrmMain, "TxtLogin"); }
QLineEdit* passwordInput() { return control<QLineEdit>(FrmMain, "TxtSenha"); }
QLabel* statusLine() { return control<QLabel>(FrmMain, "LblMSG"); }
korvana::TableView* accounts() { return control<korvana::TableView>(FrmMain, "TbUsu"); }
QWidget* part(const char* name) { return control(FrmMain, name); }

}  // namespace

class LoginTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;
    // A QPointer turns null when its form is deleted, so a new mailbox that happens to get the old
    // one's address is still seen as different.
    QPointer<TFrmPrin> startupMailbox;

    // The mailbox is noted after the window is shown, so one made during start-up does not count
    // as opened by a sign-in. Tests that ask mailboxOpened() must have called this first.
    void start() {
        fx->showLogin();
        startupMailbox = FrmPrin;
    }
    // Both halves matter: the start-up mailbox exists without anyone having signed in, and a new
    // form that stays hidden is not an opened one.
    bool mailboxOpened() const { return FrmPrin != startupMailbox && FrmPrin->isVisible(); }
    // Takes the note again, so that after a log-off mailboxOpened() is about the next sign-in and
    // not the one just ended.
    void logOff() {
        fx->logOff();
        startupMailbox = FrmPrin;
    }

private slots:
    // Qt Test calls this before each test function and again for each data row, so accounts and
    // banner ticks do not carry over from one row to the next.
    void init() { fx = std::make_unique<AppFixture>(); }
    void cleanup() { fx.reset(); }

    // The strips stay where the layout puts them whatever is hidden: the top parts at the top,
    // the status strip at the bottom; signed out the boxes fill the space between.
    void stripsKeepTheirPlace() {
        fx->addUser(kAna, kSenha);
        start();
        // A failed check inside this lambda returns from the lambda alone: the failure is
        // recorded, but the test carries on with its next step.
        auto strips = [] {
            const int bottom = FrmMain->height();
            QVERIFY(bottom > 446);
            // The strips stack without gaps: 41 + 31 + 37 + 31 puts the end of Flash1 at 140,
            // which is where boxes() expects the group boxes to start.
            QCOMPARE(part("Panel1")->geometry(), QRect(0, 0, FrmMain->width(), 41));
            QCOMPARE(part("Flash")->geometry(), QRect(0, 41, FrmMain->width(), 31));
            QCOMPARE(part("Label2")->geometry(), QRect(0, 72, FrmMain->width(), 37));
            QCOMPARE(part("Flash1")->geometry(), QRect(0, 109, FrmMain->width(), 31));
            QCOMPARE(part("GroupBox1")->geometry(), QRect(0, bottom - 41, FrmMain->width(), 41));
        };
        // QRect's right() and bottom() are the last pixel inside, hence the + 1 and - 1. In a
        // window 1000 wide the right box covers 496 to 999 and the left one 0 to 495.
        auto boxes = [] {
            const QRect right = part("GroupBox2")->geometry();
            const QRect left = part("GroupBox3")->geometry();
            QCOMPARE(right.width(), 504);
            QCOMPARE(right.right(), FrmMain->width() - 1);
            QCOMPARE(left.left(), 0);
            QCOMPARE(left.right() + 1, right.left());
            for (const QRect& box : {left, right}) {
                QCOMPARE(box.top(), 140);
                QCOMPARE(box.bottom() + 1, part("GroupBox1")->y());
            }
        };
        strips();
        boxes();
        fx->signIn(kAna, kSenha);
        QVERIFY(mailboxOpened());
        QVERIFY(!part("GroupBox2")->isVisible());
        // Signed in, the strips alone are checked: the boxes are hidden, and their geometry is
        // compared again after the log-off.
        strips();
        logOff();
        QVERIFY(part("GroupBox2")->isVisible());
        strips();
        boxes();
    }

    void atStart() {
        start();
        QVERIFY(FrmMain->isMaximized());
        QCOMPARE(QApplication::focusWidget(), loginInput());
        QCOMPARE(control<QLabel>(FrmMain, "Label5")->text(),
                 QStringLiteral("Exemplo: fulano@lindqor.com.br"));
        QVERIFY(statusLine()->text().isEmpty());
        // displayText() is what the box shows, while text() would give the typed letters, so this
        // is where the masking can be seen.
        QCOMPARE(passwordInput()->displayText(), QString());
        QTest::keyClicks(passwordInput(), "abc");
        QCOMPARE(passwordInput()->displayText(), QStringLiteral("***"));
        QCOMPARE(fx->boxes().count(), 0);
    }

    void statusTexts_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("status");
        QTest::newRow("empty login") << QString() << kSenha << kIncomplete;
        QTest::newRow("empty password") << kAna << QString() << kIncomplete;
        QTest::newRow("both empty") << QString() << QString() << kIncomplete;
        // The password is the one that fits kAna, the sole account here, so the login alone is the
        // cause of the refusal.
        QTest::newRow("unknown login") << kBeto << kSenha << kUnknown;
        QTest::newRow("wrong password") << kAna << QStringLiteral("errada") << kWrong;
    }
    void statusTexts() {
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, status);
        fx->addUser(kAna, kSenha);
        start();
        // None of the expected texts equals this one, so a sign-in that leaves the status line
        // untouched fails the row.
        statusLine()->setText("anterior");
        fx->signIn(login, password);
        QCOMPARE(statusLine()->text(), status);
        QVERIFY(!mailboxOpened());
        QCOMPARE(loginInput()->text(), login);
        QCOMPARE(passwordInput()->text(), password);
        // The look-up must not leave its filter on the accounts view after a refusal.
        QVERIFY(!accounts()->filtered());
        QCOMPARE(fx->boxes().count(), 0);
    }

    // A store that cannot be opened is told in its own words at the sign-in, not taken for an
    // unknown login; the status line keeps no older text.
    void missingStoreIsToldAtSignIn() {
        // The old fixture goes first: assigning the result of make_unique directly would build the
        // second one while the first is still alive.
        fx.reset();
        fx = std::make_unique<AppFixture>(AppFixture::StoreState::Missing);
        start();
        // The connection's, then one for each view of the hidden mailbox.
        QCOMPARE(fx->boxes().count(), 4);
        // The wording is taken from the start-up failure, so the test requires the same message at
        // the sign-in without spelling it out.
        const QString failure = fx->boxes().last().text;
        fx->boxes().clear();
        // Two attempts, but the list compared below holds the failure once, so one of them must
        // add no box. An empty password normally gives kIncomplete; that text still standing after
        // the second attempt would fail the empty status.
        fx->signIn(kAna, QString());
        fx->signIn(kAna, kSenha);
        QCOMPARE(statusLine()->text(), QString());
        QVERIFY(!mailboxOpened());
        QCOMPARE(fx->boxes().texts(), QStringList{failure});
        QCOMPARE(fx->boxes().last().title, QStringLiteral("Korvana"));
        QCOMPARE(fx->boxes().last().icon, korvana::BoxIcon::Error);
    }

    void wrongThenRightPassword() {
        fx->addUser(kAna, kSenha);
        start();
        fx->signIn(kAna, QStringLiteral("errada"));
        QCOMPARE(statusLine()->text(), kWrong);
        fx->signIn(kAna, kSenha);
        QVERIFY(mailboxOpened());
        QCOMPARE(FrmPrin->Login(), kAna);
        QCOMPARE(fx->session().login(), kAna);
    }

    void plainPasswordIsUpgraded() {
        fx->store().addAccount(kAna, QStringLiteral("abc"));
        start();
        fx->signIn(kAna, QStringLiteral("abc"));
        QVERIFY(mailboxOpened());
        const QString stored = fx->store().rows("TbCad").value(0).value("senha").toString();
        // An Argon2 hash carries its own salt, so it cannot be compared with a fixed text; its
        // prefix and a verification of the password are checked instead.
        QVERIFY2(stored.startsWith(QStringLiteral("$argon2id$")), qPrintable(stored));
        QCOMPARE(korvana::PasswordHash::verify(QStringLiteral("abc"), stored), Verdict::Verified);
        QVERIFY(!accounts()->filtered());
        // Storing the hash must leave the view browsing, not in the middle of an edit.
        QCOMPARE(accounts()->state(), korvana::TableView::State::Browse);

        // The hash now stands for the password.
        logOff();
        fx->signIn(kAna, QStringLiteral("abc"));
        QVERIFY(mailboxOpened());
        // The same text as before means the second sign-in did not hash again: a new salt would
        // have changed it.
        QCOMPARE(fx->store().rows("TbCad").value(0).value("senha").toString(), stored);
        QCOMPARE(fx->boxes().count(), 0);
    }

    void twoUsersInARow() {
        fx->addUser(kAna, kSenha);
        fx->addUser(kBeto, QStringLiteral("outra"));
        start();
        fx->signIn(kAna, kSenha);
        QVERIFY(mailboxOpened());
        QPointer<TFrmPrin> first = FrmPrin;
        logOff();
        fx->signIn(kBeto, QStringLiteral("outra"));
        QVERIFY(mailboxOpened());
        // The second user must get a form of their own, not the first user's mailbox with another
        // login. If the first form is already deleted, first is null and the check still holds.
        QVERIFY(FrmPrin != first);
        QCOMPARE(FrmPrin->Login(), kBeto);
        QCOMPARE(fx->session().login(), kBeto);
        QCOMPARE(FrmPrin->windowTitle(), titleFor(kBeto));
    }

    void accountAddedLaterIsFound() {
        start();
        fx->addUser(kAna, kSenha);
        // Coming back from another window of the program reads the accounts again.
        korvana::Form other;
        other.show();
        // Activation arrives through the event loop. Unless the other window has really become
        // active, activating FrmMain afterwards would be no change and would not set off the
        // reading under test.
        QVERIFY(QTest::qWaitForWindowActive(&other));
        other.hide();
        FrmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmMain));
        fx->signIn(kAna, kSenha);
        QVERIFY(mailboxOpened());
    }

    // An account another copy registers while this window is open and active signs in at
    // once: the look-up reads the accounts as they are now, not as the window last read them.
    void accountRegisteredElsewhereSignsInAtOnce() {
        fx->addUser(kBeto, QStringLiteral("outra"));
        start();
        // This refusal shows that the account was not there before, so the later success must come
        // from a new look-up.
        fx->signIn(kAna, kSenha);
        QCOMPARE(statusLine()->text(), kUnknown);
        fx->addUser(kAna, kSenha);
        // The window has to be active still; otherwise a return to it could have read the accounts
        // again and the test would pass for another reason.
        QVERIFY(FrmMain->isActiveWindow());
        fx->signIn(kAna, kSenha);
        QVERIFY(mailboxOpened());
        QCOMPARE(FrmPrin->Login(), kAna);
        QVERIFY(!accounts()->filtered());
        QCOMPARE(fx->boxes().count(), 0);
    }

    // An accented letter typed as one character or as the letter and its combining accent
    // signs in to the same account; a login stored before in the second form still signs in
    // typed that way.
    void accentedLoginTypedEitherWay_data() {
        // The two forms are 19 and 20 UTF-16 units long, both under the thirty that the login box
        // takes, so neither is cut short.
        const QString composed = QStringLiteral("jos\u00e9@lindqor.com.br");
        const QString decomposed = QStringLiteral("jose\u0301@lindqor.com.br");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::newRow("composed, typed composed") << composed << composed;
        QTest::newRow("composed, typed decomposed") << composed << decomposed;
        QTest::newRow("decomposed, typed decomposed") << decomposed << decomposed;
    }
    void accentedLoginTypedEitherWay() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        // Only a file kept a login stored before logins were composed: a server takes none.
        if (fx->store().isServer() && stored != stored.normalized(QString::NormalizationForm_C))
            QSKIP("a server store holds composed logins only");
        fx->addUser(stored, kSenha);
        start();
        // Typed key by key, so that the accent goes through the box's own handling of input.
        typeKeys(loginInput(), typed);
        // The box keeps the form that was typed; matching it with the stored form is left to the
        // sign-in.
        QCOMPARE(loginInput()->text(), typed);
        typeKeys(passwordInput(), kSenha);
        QTest::mouseClick(control<QPushButton>(FrmMain, "BdcAcessar"), Qt::LeftButton);
        AppFixture::settle();
        QVERIFY2(mailboxOpened(), qPrintable(statusLine()->text()));
        // The mailbox is the stored account's: its messages carry the login as stored.
        QCOMPARE(FrmPrin->Login(), stored);
        QCOMPARE(fx->session().login(), stored);
        QCOMPARE(fx->store().rows("TbCad").value(0).value("login").toString(), stored);
    }

    void loginIsLowerCased() {
        fx->addUser(kAna, kSenha);
        start();
        QTest::keyClicks(loginInput(), QStringLiteral("Ana@Lindqor.COM.BR"));
        // Lower-casing is for the login alone: the password box below must keep its capitals.
        QCOMPARE(loginInput()->text(), kAna);
        QTest::keyClicks(passwordInput(), QStringLiteral("CeRta"));
        QCOMPARE(passwordInput()->text(), QStringLiteral("CeRta"));
    }

    void inputsTakeThirtyCharacters_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        // These are 36 characters, and the first thirty end at the digit 3. Being in capitals,
        // they also show that the login is lower-cased as it is cut.
        const QString upper = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        QTest::newRow("login") << "TxtLogin" << upper << upper.left(30).toLower();
        QTest::newRow("password") << "TxtSenha" << upper << upper.left(30);
    }
    void inputsTakeThirtyCharacters() {
        QFETCH(QString, input);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        start();
        auto* edit = control<QLineEdit>(FrmMain, qPrintable(input));
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), kept);
    }

    void linkOpensRegistrationModeless() {
        start();
        // The second click comes while the first window is still open, and must bring up another
        // form instead of the same one.
        for (int i = 0; i < 2; ++i) {
            QPointer<TFrmCadUsu> before = FrmCadUsu;
            QTest::mouseClick(part("Label4"), Qt::LeftButton);
            QVERIFY(FrmCadUsu && FrmCadUsu != before);
            QVERIFY(FrmCadUsu->isVisible());
            // The click returned while the window is open: it is not modal.
            QVERIFY(!FrmCadUsu->isModalShowing());
            QCOMPARE(QApplication::activeModalWidget(), nullptr);
        }
        QCOMPARE(fx->boxes().count(), 0);
    }

    void enterMovesOnAndSignsIn() {
        fx->addUser(kAna, kSenha);
        start();
        // The keys below go to whichever widget has the focus, not to a named box, so a step that
        // fails to move the focus spoils the ones after it.
        QCOMPARE(QApplication::focusWidget(), loginInput());
        QTest::keyClicks(QApplication::focusWidget(), kAna);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), passwordInput());
        QTest::keyClicks(QApplication::focusWidget(), kSenha);
        // The keypad's Enter is a different key code from Return, and both must move on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(QApplication::focusWidget(), part("BdcAcessar"));
        QCOMPARE(loginInput()->text(), kAna);
        QCOMPARE(passwordInput()->text(), kSenha);
        // Enter in the password box goes no further than the button; it takes one more Enter there
        // to sign in.
        QVERIFY(!mailboxOpened());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        AppFixture::settle();
        QVERIFY(mailboxOpened());
        // The hidden sign-in controls keep no focus: keys reaching the login window later must
        // not sign in a second time.
        QWidget* kept = FrmMain->focusWidget();
        QVERIFY2(!kept || kept->isVisible(), qPrintable(kept ? kept->objectName() : QString()));
    }

    void mailboxTitle_data() {
        QTest::addColumn<QString>("login");
        QTest::newRow("plain") << kAna;
        // The quote is also the mark that encloses values in a filter, so this login is found only
        // if it is quoted properly in the look-up.
        QTest::newRow("single quote") << QStringLiteral("d'avila@lindqor.com.br");
    }
    void mailboxTitle() {
        QFETCH(QString, login);
        fx->addUser(login, kSenha);
        // The second account gives the row count at the end its meaning: a filter left on would
        // show 1 row instead of 2, while with a single account both cases would give 1.
        fx->addUser(kBeto, kSenha);
        start();
        fx->signIn(login, kSenha);
        QVERIFY(mailboxOpened());
        QCOMPARE(FrmPrin->windowTitle(), titleFor(login));
        QCOMPARE(control<QLabel>(FrmPrin, "LblUsu")->text(), login);
        QCOMPARE(FrmPrin->Login(), login);
        QCOMPARE(fx->session().login(), login);
        QCOMPARE(accounts()->rowCount(), 2);
    }

    void banner_data() {
        QTest::addColumn<int>("tick");
        QTest::addColumn<int>("flash");
        QTest::addColumn<int>("flash1");
        QTest::addColumn<bool>("tempoCor");
        // The hand-overs fit phases that get one tick shorter each time: 100 ticks, then 99, which
        // makes 199, and 100 + 99 + ... + 1 = 5050 for the last. On a hand-over tick the bar
        // taking over may already move: at 100, Flash is full and Flash1 is at 1.
        QTest::newRow("start") << 0 << 0 << 0 << true;
        QTest::newRow("before first hand-over") << 99 << 99 << 0 << true;
        QTest::newRow("first hand-over") << 100 << 100 << 1 << false;
        QTest::newRow("second phase") << 101 << 99 << 2 << false;
        QTest::newRow("second hand-over") << 199 << 2 << 100 << true;
        QTest::newRow("third phase") << 200 << 3 << 99 << true;
        QTest::newRow("last phase ends") << 5050 << 100 << 100 << true;
        // With both bars full the active timer still changes: true at 5050, false at 5051, true
        // again at 6000.
        QTest::newRow("still") << 5051 << 100 << 100 << false;
        QTest::newRow("still later") << 6000 << 100 << 100 << true;
    }
    void banner() {
        QFETCH(int, tick);
        QFETCH(int, flash);
        QFETCH(int, flash1);
        QFETCH(bool, tempoCor);
        // Tick 0 runs nothing and gives the state the window begins with.
        const BannerState s = runBanner(tick).last();
        QCOMPARE(s.flash, flash);
        QCOMPARE(s.flash1, flash1);
        QCOMPARE(s.tempoCor, tempoCor);
        // The timers take turns, so exactly one of them is active at these ticks.
        QCOMPARE(s.timer1, !tempoCor);
        QCOMPARE(tempoCorTimer()->interval(), 40);
        QCOMPARE(timer1Timer()->interval(), 40);
        // Before tick 5045 the colour still alternates; bannerColours checks those changes.
        if (tick >= 5045) QCOMPARE(s.colour, TFrmMain::bannerRed());
    }

    void bannerColours() {
        QCOMPARE(TFrmMain::bannerWindowColour(), QColor(Qt::white));
        const QColor red = TFrmMain::bannerRed();
        const QColor window = TFrmMain::bannerWindowColour();
        const QVector<BannerState> states = runBanner(5100);
        QCOMPARE(states.first().colour, red);
        QVector<std::pair<int, QColor>> changes;
        // Since entry 0 comes before any tick, t is the tick at which the new colour first shows.
        for (int t = 1; t < states.size(); ++t)
            if (states[t].colour != states[t - 1].colour) changes.append({t, states[t].colour});
        // The first two phases exactly: the window colour at 10, 30, ... 90, red at 20, ... 98.
        const QVector<std::pair<int, QColor>> expected = {
            {10, window},  {20, red},     {30, window},  {40, red},     {50, window},
            {60, red},     {70, window},  {80, red},     {90, window},  {98, red},
            {109, window}, {119, red},    {129, window}, {139, red},    {149, window},
            {159, red},    {169, window}, {179, red},    {189, window}, {197, red}};
        // The second ten changes are the first ten moved on by 99 ticks, because Flash1 stands at
        // t - 99 in its phase: at tick 109 it is at 10, where Flash was at tick 10. Later changes
        // are not compared one by one.
        QCOMPARE(changes.mid(0, expected.size()), expected);
        // Red from tick 5045 on, and no change once both bars stay full.
        QVERIFY(changes.last().first <= 5045);
        for (int t = 5045; t < states.size(); ++t) QCOMPARE(states[t].colour, red);
    }

    // Once the banner can no longer change, its timers stop waking the program; until then the
    // enabled one does. What the handlers see and set stays as the ticks leave it.
    void bannerStillStopsWaking() {
        start();
        // One tick short of the end, so the single tick that follows is the one that fills both
        // bars.
        runBanner(5049);
        // Which of the two is enabled does not matter here, as long as one still wakes the
        // program.
        QVERIFY(tempoCorTimer()->waking() || timer1Timer()->waking());
        QVERIFY(!tempoCorTimer()->asleep() && !timer1Timer()->asleep());
        runBanner(1);
        const BannerState still = bannerState();
        QCOMPARE(still.flash, 100);
        QCOMPARE(still.flash1, 100);
        QVERIFY(tempoCorTimer()->asleep() && timer1Timer()->asleep());
        QVERIFY(!tempoCorTimer()->waking() && !timer1Timer()->waking());
        // Sleeping must not alter which timer counts as active: this is the same answer as the
        // banner row for tick 5050.
        QCOMPARE(still.tempoCor, true);
        QCOMPARE(still.timer1, false);
        // Showing the window again, or the event loop running a while, wakes nothing.
        FrmMain->hide();
        FrmMain->showMaximized();
        // Three intervals of 40 ms, long enough for a timer that still woke to have ticked.
        QTest::qWait(120);
        QVERIFY(!tempoCorTimer()->waking() && !timer1Timer()->waking());
        const BannerState later = bannerState();
        QCOMPARE(later.flash, 100);
        QCOMPARE(later.flash1, 100);
        QCOMPARE(later.colour, TFrmMain::bannerRed());
    }

    void bannerGoesOnAcrossSignIn() {
        fx->addUser(kAna, kSenha);
        start();
        // Tick 150 lies in the second phase, with Flash1 at 51 and rising. The hand-over at 199 is
        // 49 ticks off, about two seconds of running timers, and the comparison of phases below
        // counts on the sign-in and log-off fitting into that.
        runBanner(150);
        const BannerState before = bannerState();
        fx->signIn(kAna, kSenha);
        QVERIFY(mailboxOpened());
        logOff();
        // Still in the same phase, further on: nothing was reset or stopped.
        const BannerState after = bannerState();
        QCOMPARE(after.timer1, before.timer1);
        QCOMPARE(after.tempoCor, before.tempoCor);
        // Not an exact value, since the timers may tick while the event loop runs during the
        // sign-in; in this phase Flash1 can only grow.
        QVERIFY(after.flash1 >= before.flash1);
    }
};

KORVANA_TEST_MAIN(LoginTest)
#include "tst_login.moc"
