/*
 * Drives the bound single-line and multi-line inputs as a user would, with real focus changes and
 * key events, and compares three places: what the input shows, what the view's current row holds,
 * and what reached the store. Most tests build a pending row whose input is bound to one column,
 * type into it, move the focus to a plain input and then look at the row. Leaving an input or
 * posting the row is what writes typed text to the column. A refused text is reported after the
 * focus change, so tests let queued events run before they count boxes.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <optional>

#include "../support/TestMain.h"
#include "Controls.h"
#include "store/StoreError.h"
#include "toolkit/DBEdit.h"
#include "toolkit/DBMemo.h"

using namespace korvana;

namespace {

// In both masks a # position takes a digit, a sign or a blank, and the last section is the
// character shown for empty positions while the input has the focus. The slashes of the date mask
// are replaced by the locale's separator.
const QString kDateMask = QStringLiteral("!##\\/##\\/##;1;_");
const QString kCepMask = QStringLiteral("!#####\\-###;1;_");
const QString kWide = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units

// A window with the bound input and a plain input to move the focus to.
struct EditWindow : QWidget {
    // The window is the parent of all three inputs and deletes them. The memo is there even when a
    // test binds only the single-line input.
    DBEdit* edit = new DBEdit(this);
    DBMemo* memo = new DBMemo(this);
    QLineEdit* other = new QLineEdit(this);
    EditWindow() {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edit);
        layout->addWidget(memo);
        layout->addWidget(other);
    }
    // Returns true once the widget really has the focus. The condition is tested before any
    // waiting, so a refusal queued by the change may still be ahead when this returns.
    bool focus(QWidget* widget) {
        widget->setFocus(Qt::TabFocusReason);
        return QTest::qWaitFor([widget] { return widget->hasFocus(); });
    }
};

// Types every character as one key press, also those outside the basic plane.
void typeText(QWidget* widget, const QString& text) {
    // A character outside the basic plane takes two UTF-16 units and must arrive in one event. For
    // such a character at i = 0, n is 2, i moves to 1 and the loop's own step takes it to 2, the
    // next character.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
        const QString character = text.mid(i, n);
        i += n - 1;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, character);
        QApplication::sendEvent(widget, &release);
    }
}

// Reads the view's current row, neither the input nor the database, so a value not yet posted can
// be checked.
QVariant stored(TableView& view, const QString& column) {
    return view.currentValue(view.table().indexOf(column));
}

enum class Boxes { Recorded, Real };

// A new account row pending in a fresh store, and a window whose input is bound to one of its
// columns, with the column's mask set after binding (as the registration window sets it on
// activation). Every box is recorded unless the test wants the real one.
struct PendingRow {
    // The order of these members matters: they are destroyed from the last to the first, so the
    // window goes before the data source its input is bound to, and the recorder lasts until both
    // are gone.
    std::optional<BoxRecorder> recorder;
    StoreViews views;
    EditWindow w;

    explicit PendingRow(const QString& column, const QString& mask = QString(),
                        Boxes boxes = Boxes::Recorded) {
        // With Boxes::Real the recorder stays empty and a refusal opens a true modal box, which
        // the test has to close itself.
        if (boxes == Boxes::Recorded) recorder.emplace();
        views.cad->open();
        views.cad->fetch();
        views.cad->append();
        w.edit->bind(views.dsCad.get(), column);
        // The mask is given to the view's column, not to the input, and must reach an input that
        // is already bound.
        if (!mask.isEmpty()) views.cad->setEditMask(column, mask);
    }
    // Valid only with Boxes::Recorded: without a recorder this would dereference an empty
    // optional.
    BoxRecorder& boxes() { return *recorder; }
    // The leading :: is needed, since the member's own name hides the free function inside the
    // struct.
    QVariant stored(const QString& column) { return ::stored(*views.cad, column); }
    // Shown and active, the focus in the bound input.
    bool showFocused() { return showActive(w) && w.focus(w.edit); }
};

}  // namespace

// QtTest runs a slot that has a _data partner once for each of its rows. The tests build their own
// store and window, so they share nothing but the default locale and the clipboard.
class EditTest : public QObject {
    Q_OBJECT
private slots:
    // The expected dates are day first with slashes, which depends on this default locale and not
    // on the machine's.
    void initTestCase() { usePortugueseLocale(); }
    void showsAndWrites_data();
    void showsAndWrites();
    void hiddenInputsReadNoRows();
    void programValueWins();
    void storedRowTakesTypingOnly();
    void widthLimit_data();
    void widthLimit();
    void lowerCase_data();
    void lowerCase();
    void masked_data();
    void masked();
    void dateFollowsLocale_data();
    void dateFollowsLocale();
    void blanksWhileFocused();
    void clickIntoEmptyMask_data();
    void clickIntoEmptyMask();
    void dateRefused_data();
    void dateRefused();
    void refusalWithRealBox();
    void untouchedDate();
    void escRestores_data();
    void escRestores();
    void writeRefusesNonDate();
    void memo();
    void memoShowsLongRunsAsQtWould_data();
    void memoShowsLongRunsAsQtWould();
};

void EditTest::showsAndWrites_data() {
    QTest::addColumn<bool>("leaveFirst");
    QTest::newRow("focus leaves") << true;
    QTest::newRow("post while typing") << false;
}

void EditTest::showsAndWrites() {
    QFETCH(bool, leaveFirst);
    StoreViews s;
    s.store.addAccount("ana@lindqor.com.br", "x", "Ana");
    s.cad->open();
    s.cad->fetch();
    EditWindow w;
    w.edit->bind(s.dsCad.get(), "nome");  // the column matched without regard to case
    QCOMPARE(w.edit->text(), QString("Ana"));

    s.cad->append();
    QCOMPARE(w.edit->text(), QString());
    QVERIFY(showActive(w));
    QVERIFY(w.focus(w.edit));
    QTest::keyClicks(w.edit, "Maria");
    // In the first row the focus change writes the name to the pending row. In the second the
    // focus never leaves, so the post itself has to collect the text from the input before it
    // stores the row.
    if (leaveFirst) {
        QVERIFY(w.focus(w.other));
        QCOMPARE(stored(*s.cad, "Nome").toString(), QString("Maria"));
    }
    s.cad->field("login").setAsString("maria@lindqor.com.br");
    s.cad->field("senha").setAsString("x");
    s.cad->post();

    const auto rows = s.store.rows("TbCad", "\"login\" = 'maria@lindqor.com.br'");
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("Nome").toString(), QString("Maria"));
    // After the post the input still shows the name, now from a stored row.
    QCOMPARE(w.edit->text(), QString("Maria"));
}

void EditTest::programValueWins() {
    // The registration window writes the complete login itself after the input gave its text.
    PendingRow f("login");
    QVERIFY(f.showFocused());
    QTest::keyClicks(f.w.edit, "joao");
    // Leaving first matters: it writes "joao" to the column, and the program's longer value then
    // replaces it. The post must not write the input's earlier text over that value.
    QVERIFY(f.w.focus(f.w.other));
    f.views.cad->field("login").setAsString(f.w.edit->text() + "@lindqor.com.br");
    QCOMPARE(f.w.edit->text(), QString("joao@lindqor.com.br"));
    f.views.cad->field("senha").setAsString("x");
    f.views.cad->post();
    QCOMPARE(f.views.store.count("TbCad", "\"login\" = 'joao@lindqor.com.br'"), 1);
}

void EditTest::storedRowTakesTypingOnly() {
    BoxRecorder boxes;
    StoreViews s;
    s.store.addAccount("ana@lindqor.com.br", "x", "Ana");
    s.cad->open();
    s.cad->fetch();
    EditWindow w;
    w.edit->bind(s.dsCad.get(), "Nome");
    QVERIFY(showActive(w));
    QVERIFY(w.focus(w.edit));
    w.edit->selectAll();
    QTest::keyClicks(w.edit, "Outra");
    QVERIFY(w.focus(w.other));
    // Lets a queued refusal show its box, so that the empty list checked below means something.
    QCoreApplication::processEvents();
    // Typing over a stored row changes what is shown, while the view's row keeps "Ana" and no
    // error is raised.
    QCOMPARE(w.edit->text(), QString("Outra"));
    QCOMPARE(stored(*s.cad, "Nome").toString(), QString("Ana"));
    QVERIFY(boxes.boxes().isEmpty());
}

void EditTest::widthLimit_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    const QString a29(29, u'a');
    QTest::newRow("login: 30") << "login" << QString(40, u'a') << QString(30, u'a');
    // 29 letters and one wide character make 30 characters but 31 UTF-16 units. The limit counts
    // characters, so the wide one fits and the "b" after it is dropped.
    QTest::newRow("wide char as the last one") << "login" << a29 + kWide + "b" << a29 + kWide;
    QTest::newRow("wide char beyond") << "login" << a29 + "bc" + kWide << a29 + "b";
    // The limit here is 9 characters: two wide ones leave room for seven digits, so "890" is
    // dropped.
    QTest::newRow("wide chars count one each")
        << "CEP" << kWide + kWide + "1234567890" << kWide + kWide + "1234567";
    // Without a mask a date column sets no limit, and all forty digits stay.
    QTest::newRow("date: none") << "DtNasc" << QString(40, u'1') << QString(40, u'1');
}

void EditTest::widthLimit() {
    QFETCH(QString, column);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    PendingRow f(column);
    QVERIFY(f.showFocused());
    typeText(f.w.edit, typed);
    QCOMPARE(f.w.edit->text(), shown);
    QVERIFY(f.w.focus(f.w.other));
    // Forty ones are not a date, so for that column there is no stored text to compare.
    if (column != "DtNasc") QCOMPARE(f.stored(column).toString(), shown);
}

void EditTest::lowerCase_data() {
    QTest::addColumn<bool>("paste");
    QTest::newRow("typed") << false;
    QTest::newRow("pasted") << true;
}

void EditTest::lowerCase() {
    QFETCH(bool, paste);
    PendingRow f("login");
    f.w.edit->setLowerCase(true);
    QVERIFY(f.showFocused());
    QTest::keyClicks(f.w.edit, "ab");
    // Pasted text reaches the input by another way than key presses, and must be lowered as well.
    if (paste) {
        QGuiApplication::clipboard()->setText("JoAo.SILVA");
        QTest::keyClick(f.w.edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        QTest::keyClicks(f.w.edit, "JoAo.SILVA");
    }
    QCOMPARE(f.w.edit->text(), QString("abjoao.silva"));
    // Two letters typed first and ten after them put the cursor at 12. Changing the case of the
    // text must not move it.
    QCOMPARE(f.w.edit->cursorPosition(), 12);
}

void EditTest::masked_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("typed");  // a blank leaves its position empty
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shownAfter");
    QTest::newRow("postal code, 8 digits") << "CEP" << kCepMask << 9 << "12345678"
                                           << "12345-678" << QVariant("12345-678") << "12345-678";
    // The blank fills the fifth position, then the hyphen is passed over and 5 lands behind it:
    // "1234 -5  ". The value is stored with its hyphen and its blanks.
    QTest::newRow("postal code with blanks") << "CEP" << kCepMask << 9 << "1234 5"
                                             << "1234 -5  " << QVariant("1234 -5  ") << "1234 -5  ";
    // The typed minus fills the third position like a digit. It is not taken as the mask's own
    // hyphen, which stays in the sixth.
    QTest::newRow("postal code with signs") << "CEP" << kCepMask << 9 << "+1-2"
                                            << "+1-2 -   " << QVariant("+1-2 -   ") << "+1-2 -   ";
    // Digits only: not other number characters (superscripts, fractions, other scripts).
    QTest::newRow("postal code, other numbers refused")
        << "CEP" << kCepMask << 9 << QString::fromUtf8("1\u00bd\u0663\u00b2\u2167a2") << "12   -   "
        << QVariant("12   -   ") << "12   -   ";
    QTest::newRow("date") << "DtNasc" << kDateMask << 8 << "010203"
                          << "01/02/03" << QVariant(QDate(2003, 2, 1)) << "01/02/03";
    // Blanks may stand for missing digits: "1 /2 /75" is read as 1 February 2075, and after
    // leaving, the input shows the value in full form, "01/02/75".
    QTest::newRow("date with blanks") << "DtNasc" << kDateMask << 8 << "1 2 75"
                                      << "1 /2 /75" << QVariant(QDate(2075, 2, 1)) << "01/02/75";
}

void EditTest::masked() {
    QFETCH(QString, column);
    QFETCH(QString, mask);
    QFETCH(int, maxLength);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    QFETCH(QString, shownAfter);
    PendingRow f(column, mask);
    // The length follows from the mask, literals included: 5 + 1 + 3 = 9 for the postal code and 2
    // + 1 + 2 + 1 + 2 = 8 for the date.
    QCOMPARE(f.w.edit->maxLength(), maxLength);
    QVERIFY(f.w.edit->isEmptyText());

    QVERIFY(f.showFocused());
    typeText(f.w.edit, typed);
    QCOMPARE(f.w.edit->text(), text);
    QVERIFY(!f.w.edit->isEmptyText());
    QVERIFY(f.w.focus(f.w.other));
    QCoreApplication::processEvents();
    QVERIFY(f.boxes().boxes().isEmpty());

    const QVariant got = f.stored(column);
    if (value.typeId() == QMetaType::QDate) {
        // A date column gives back a date with a time, so the day is compared alone and the time
        // must be midnight.
        QCOMPARE(got.toDate(), value.toDate());
        QCOMPARE(got.toDateTime().time(), QTime(0, 0));
    } else {
        QCOMPARE(got, value);
    }
    QCOMPARE(f.w.edit->text(), shownAfter);
}

void EditTest::dateFollowsLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("blank");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    // The three rows type the same day, 1 February 2003, in the order of their locale: 010203,
    // 020103 and 030201.
    QTest::newRow("day first, dots") << "de_DE"
                                     << "  .  .  "
                                     << "010203"
                                     << "01.02.03";
    QTest::newRow("month first") << "en_US"
                                 << "  /  /  "
                                 << "020103"
                                 << "02/01/03";
    QTest::newRow("year first, dashes") << "sv_SE"
                                        << "  -  -  "
                                        << "030201"
                                        << "03-02-01";
}

// The separator and the order of the date come from the locale's short date format.
void EditTest::dateFollowsLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, blank);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale(locale));
    // A failed comparison returns from the test at once. The guard still puts the locale back, or
    // the tests that follow would expect the wrong separator and order.
    const auto restore = qScopeGuard([] { usePortugueseLocale(); });
    PendingRow f("DtNasc", kDateMask);
    QCOMPARE(f.w.edit->text(), blank);
    QVERIFY(f.showFocused());
    QTest::keyClicks(f.w.edit, typed);
    QCOMPARE(f.w.edit->text(), text);
    QVERIFY(f.w.focus(f.w.other));
    QCoreApplication::processEvents();
    QVERIFY(f.boxes().boxes().isEmpty());
    QCOMPARE(f.stored("DtNasc").toDate(), QDate(2003, 2, 1));
    QCOMPARE(f.w.edit->text(), text);
}

void EditTest::blanksWhileFocused() {
    PendingRow f("CEP", kCepMask);
    QCOMPARE(f.w.edit->text(), QString("     -   "));
    QCOMPARE(f.w.edit->displayText(), QString("     -   "));

    QVERIFY(f.showFocused());
    // The underscores belong to the display alone. text() gives blanks for empty positions with
    // the focus or without it, so code that reads the input never meets an underscore.
    QCOMPARE(f.w.edit->displayText(), QString("_____-___"));
    QCOMPARE(f.w.edit->text(), QString("     -   "));
    QTest::keyClicks(f.w.edit, "12");
    QCOMPARE(f.w.edit->displayText(), QString("12___-___"));
    QVERIFY(f.w.focus(f.w.other));
    QCOMPARE(f.w.edit->displayText(), QString("12   -   "));
    QCOMPARE(f.w.edit->text(), QString("12   -   "));
}

void EditTest::clickIntoEmptyMask_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("clickedAt");  // a character position; -1: past the end
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::newRow("date, past the end") << "DtNasc" << kDateMask << -1 << "100570"
                                        << "10/05/70";
    QTest::newRow("date, middle") << "DtNasc" << kDateMask << 4 << "100570"
                                  << "10/05/70";
    QTest::newRow("postal code, past the end") << "CEP" << kCepMask << -1 << "12345678"
                                               << "12345-678";
}

// A click into a masked input with every position empty starts the typing at the first
// position, not where the click landed (past the mask nothing can be typed).
void EditTest::clickIntoEmptyMask() {
    QFETCH(QString, column);
    QFETCH(QString, mask);
    QFETCH(int, clickedAt);
    QFETCH(QString, typed);
    QFETCH(QString, text);
    PendingRow f(column, mask);
    QVERIFY(showActive(f.w));
    // The focus starts elsewhere, so that the click itself brings it into the masked input.
    QVERIFY(f.w.focus(f.w.other));
    const QFontMetrics metrics(f.w.edit->font());
    // Past the end means 4 pixels from the right edge. Otherwise the point lies 4 pixels in, plus
    // the width of the characters before the position: for 4, the blanks and slash of "  / ".
    const int x = clickedAt < 0
                      ? f.w.edit->width() - 4
                      : 4 + metrics.horizontalAdvance(f.w.edit->displayText().left(clickedAt));
    QTest::mouseClick(f.w.edit, Qt::LeftButton, {}, QPoint(x, f.w.edit->height() / 2));
    QVERIFY(f.w.edit->hasFocus());
    QTest::keyClicks(f.w.edit, typed);
    QCOMPARE(f.w.edit->text(), text);
    QVERIFY(f.w.focus(f.w.other));
    QCoreApplication::processEvents();
    QVERIFY(f.boxes().boxes().isEmpty());
}

void EditTest::dateRefused_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("backspaces");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a date") << "321399" << 0 << "'32/13/99' is not a valid date and time.";
    // Typing two digits and deleting them leaves the same text as an input never touched, yet it
    // is refused. What counts is that the user edited it; untouchedDate holds the other half of
    // this rule.
    QTest::newRow("typed and emptied") << "12" << 2 << "'  /  /  ' is not a valid date and time.";
}

void EditTest::dateRefused() {
    QFETCH(QString, typed);
    QFETCH(int, backspaces);
    QFETCH(QString, message);
    PendingRow f("DtNasc", kDateMask);
    QVERIFY(f.showFocused());
    QTest::keyClicks(f.w.edit, typed);
    for (int i = 0; i < backspaces; ++i) QTest::keyClick(f.w.edit, Qt::Key_Backspace);

    f.w.other->setFocus(Qt::TabFocusReason);
    // The box and the return of the focus come after the focus change has ended, so both are
    // waited for.
    QTRY_COMPARE(f.boxes().boxes().size(), 1);
    QCOMPARE(f.boxes().boxes().first().text, message);
    QCOMPARE(f.boxes().boxes().first().title, QString("Korvana"));
    QCOMPARE(f.boxes().boxes().first().icon, BoxIcon::Error);
    QTRY_VERIFY(f.w.edit->hasFocus());
    // The whole text, 8 characters with the slashes, is selected, so the next key typed replaces
    // the refused date.
    QCOMPARE(f.w.edit->selectionStart(), 0);
    QCOMPARE(f.w.edit->selectionLength(), 8);
    // A refused text leaves the column as it was, here null.
    QVERIFY(f.stored("DtNasc").isNull());

    // Leaving again is refused again; Esc gives the column's value back and lets go.
    QVERIFY(f.w.focus(f.w.other));
    QTRY_COMPARE(f.boxes().boxes().size(), 2);
    QTRY_VERIFY(f.w.edit->hasFocus());
    // Esc also drops the mark that the text was edited. The column is null, so the blank mask
    // comes back, and leaving it raises no third box.
    QTest::keyClick(f.w.edit, Qt::Key_Escape);
    QCOMPARE(f.w.edit->text(), QString("  /  /  "));
    QVERIFY(f.w.focus(f.w.other));
    QCoreApplication::processEvents();
    QCOMPARE(f.boxes().boxes().size(), 2);
    QVERIFY(f.w.other->hasFocus());
}

void EditTest::refusalWithRealBox() {
    // No recorder: the real modal box opens once, after the focus change, and closes by OK.
    PendingRow f("DtNasc", kDateMask, Boxes::Real);
    QVERIFY(f.showFocused());
    QTest::keyClicks(f.w.edit, "999999");

    QStringList texts;
    QTimer closer;
    closer.setInterval(5);
    // The box runs its own event loop, in which this timer goes on firing. It notes the text and
    // presses OK; a second box while the timer runs would add a second text and fail the
    // comparison.
    connect(&closer, &QTimer::timeout, [&texts] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    closer.start();
    f.w.other->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(texts.size(), 1);
    // The input must have the focus again once the box is gone, since the closing box moves the
    // focus too.
    QTRY_VERIFY(f.w.edit->hasFocus() && !QApplication::activeModalWidget());
    closer.stop();
    QCoreApplication::processEvents();
    QCOMPARE(texts, QStringList("'99/99/99' is not a valid date and time."));
    QVERIFY(f.w.edit->hasSelectedText());
}

void EditTest::untouchedDate() {
    PendingRow f("DtNasc", kDateMask);
    QVERIFY(f.showFocused());
    QVERIFY(f.w.focus(f.w.other));
    // Changing another column of the row must not make the untouched date input write its blank
    // mask, which would be refused.
    f.views.cad->field("Nome").setAsString("Ana");
    QCoreApplication::processEvents();
    QVERIFY(f.boxes().boxes().isEmpty());
    QVERIFY(f.stored("DtNasc").isNull());
    QVERIFY(f.w.edit->isEmptyText());
}

void EditTest::escRestores_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("date") << "DtNasc" << kDateMask << QVariant(QDate(1990, 5, 4)) << "3213"
                          << "04/05/90";
    QTest::newRow("text") << "Nome" << QString() << QVariant("Ana") << "Xy"
                          << "Ana";
}

void EditTest::escRestores() {
    QFETCH(QString, column);
    QFETCH(QString, mask);
    QFETCH(QVariant, value);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    PendingRow f(column);
    if (!mask.isEmpty()) f.views.cad->setEditMask(column, mask);
    // Set by the program, the value is shown through the mask at once: 4 May 1990 as "04/05/90".
    f.views.cad->field(column).setValue(value);
    QCOMPARE(f.w.edit->text(), shown);

    QVERIFY(f.showFocused());
    QTest::keyClicks(f.w.edit, typed);
    // Makes sure the typing changed the text, otherwise the check after Esc would pass without Esc
    // doing anything.
    QVERIFY(f.w.edit->text() != shown);
    QTest::keyClick(f.w.edit, Qt::Key_Escape);
    QCOMPARE(f.w.edit->text(), shown);
    QVERIFY(f.w.focus(f.w.other));
    QCoreApplication::processEvents();
    // "3213" alone is no valid date. No box appears, because after Esc there is nothing left to
    // write.
    QVERIFY(f.boxes().boxes().isEmpty());
    QCOMPARE(f.w.edit->text(), shown);
}

void EditTest::writeRefusesNonDate() {
    PendingRow f("DtNasc", kDateMask);
    DBEdit* edit = f.w.edit;  // never shown: the text is set, not typed
    // Text set by the program counts as an edit too, so it is checked when written, without any
    // key or focus change.
    edit->setText("32/13/99");
    QVERIFY_THROWS_EXCEPTION(StoreError, edit->writeToField());

    // A post stops at the input, with the row still pending.
    f.views.cad->field("Nome").setAsString("Ana");
    // Stays empty if the post does not throw, and the comparison below then fails.
    QString error;
    try {
        f.views.cad->post();
    } catch (const StoreError& e) {
        error = e.text();
    }
    // The error's text has no final full stop; the box in dateRefused shows the same sentence with
    // one.
    QCOMPARE(error, QString("'32/13/99' is not a valid date and time"));
    // The post asks the bound input for its text before it stores anything, so the error leaves
    // the row pending for the user to correct and the table empty.
    QCOMPARE(f.views.cad->state(), TableView::State::Insert);
    QCOMPARE(f.views.store.count("TbCad"), 0);
}

void EditTest::memo() {
    StoreViews s;
    s.store.addMessage("ana@lindqor.com.br", "bia@lindqor.com.br", "Oi", "Corpo guardado");
    s.msg->open();
    s.msg->fetch();
    EditWindow w;
    w.memo->bind(s.dsMsg.get(), "msg");
    QCOMPARE(w.memo->text(), QString("Corpo guardado"));
    QCOMPARE(w.memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    QVERIFY(w.memo->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);

    // On the stored row typing is allowed and never stored.
    QVERIFY(showActive(w));
    QVERIFY(w.focus(w.memo));
    QTest::keyClicks(w.memo, " editado");
    QVERIFY(w.focus(w.other));
    QVERIFY(w.memo->text().contains("editado"));
    QCOMPARE(stored(*s.msg, "MSG").toString(), QString("Corpo guardado"));

    // On a pending row it is written before the post.
    s.msg->append();
    QCOMPARE(w.memo->text(), QString());
    // The focus stays in the memo until the post, which therefore has to fetch the two lines
    // itself.
    QVERIFY(w.focus(w.memo));
    QTest::keyClicks(w.memo, "Linha um");
    QTest::keyClick(w.memo, Qt::Key_Return);
    QTest::keyClicks(w.memo, "Linha dois");
    // Fills the columns the memo does not write. The "x" in ASSUNTO is also what the query below
    // finds the new row by.
    for (const char* column : {"Usuario", "PARA", "ASSUNTO", "LIDA"})
        s.msg->field(column).setAsString(column == QString("LIDA") ? "N" : "x");
    s.msg->post();
    const auto rows = s.store.rows("TBMsg", "\"ASSUNTO\" = 'x'");
    QCOMPARE(rows.size(), 1);
    // The Return key is stored as a single line feed.
    QCOMPARE(rows.first().value("MSG").toString(), QString("Linha um\nLinha dois"));
}

// Bound inputs never make their view read, shown or not: they show what the view holds, and
// the rows once the view has fetched them.
void EditTest::hiddenInputsReadNoRows() {
    StoreViews s;
    s.store.addAccount("ana@x", "x", "Ana");
    EditWindow w;
    w.edit->bind(s.dsCad.get(), "Nome");
    w.memo->bind(s.dsCad.get(), "login");
    s.cad->open();
    // Opening the view reads no rows, and neither does showing the bound inputs. Both stay empty
    // until fetch, which fills them without binding again.
    QVERIFY(!s.cad->hasReadRows());
    QVERIFY(showActive(w));
    QVERIFY(!s.cad->hasReadRows());
    QCOMPARE(w.edit->text(), QString());
    s.cad->fetch();
    QCOMPARE(w.edit->text(), QString("Ana"));
    QCOMPARE(w.memo->text(), QString("ana@x"));
}

void EditTest::memoShowsLongRunsAsQtWould_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("breaks");
    const QString run(3000, u'a');
    QTest::newRow("short text") << QString("Oi, tudo bem?") << false;
    QTest::newRow("a run alone") << run << true;
    QTest::newRow("a run after words") << "Veja isto: " + run + " e mais nada." << true;
    // Tests both sides of the limit: a run of exactly kPlainRun characters is left alone, one more
    // gets breaks.
    QTest::newRow("a run just long enough") << QString(DBMemo::kPlainRun + 1, u'x') << true;
    QTest::newRow("a run not long enough") << QString(DBMemo::kPlainRun, u'x') << false;
    // 2000 single letters and 800 pairs of a letter with its combining accent. A break inside a
    // pair would part the accent from its letter and change the lines.
    QTest::newRow("accents and combining marks")
        << QString(2000, u'\u00e7') + QString("e\u0301").repeated(800) << true;
    // Every emoji may end a line already.
    QTest::newRow("outside the basic plane") << kWide.repeated(1500) << false;
    QTest::newRow("two paragraphs") << run + "\n" + run << true;
}

// The breaks put in for showing a long run are invisible: without them the text is the same,
// and each line holds the same characters as without them. (Letters whose ink reaches past
// their advance, like "k", may hold one more a line: Qt's breaking anywhere leaves room for
// the overhang of a line's last letter, a break after a zero-width space does not.)
void EditTest::memoShowsLongRunsAsQtWould() {
    QFETCH(QString, text);
    QFETCH(bool, breaks);
    QString shown;
    QCOMPARE(DBMemo::withShowingBreaks(text, &shown), breaks);
    // When no breaks are needed the text itself is what would be shown, so the output argument is
    // not relied on.
    if (!breaks) shown = text;
    QString without = shown;
    without.remove(QChar(0x200B));
    QCOMPARE(without, text);

    // Each paragraph laid out at the read window's width, as a memo does.
    auto lines = [](const QString& paragraph) {
        QTextLayout layout(paragraph, QFont("MS Sans Serif", 8));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList out;
        // createLine returns an invalid line once the paragraph is used up, which ends the loop. A
        // line needs its width set before its length can be read.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(340);
            out << paragraph.mid(line.textStart(), line.textLength()).remove(QChar(0x200B));
        }
        layout.endLayout();
        return out;
    };
    const QStringList plain = text.split('\n'), broken = shown.split('\n');
    // The breaks must not add or remove a paragraph. This also keeps the index into broken valid
    // in the loop below.
    QCOMPARE(broken.size(), plain.size());
    for (int i = 0; i < plain.size(); ++i) QCOMPARE(lines(broken[i]), lines(plain[i]));
}

KORVANA_TEST_MAIN(EditTest)
#include "tst_edit.moc"
