/*
 * Drives the registration window with keys and clicks and checks what the user sees and what
 * reaches the TbCad table. A typical test opens the window, fills it from an Entry, saves, and
 * then looks at the status label LblMsgC, the recorded message boxes, the state of the pending row
 * and the stored accounts. Refusals by the window's own checks appear in the label, while a bad
 * date or a refusal by the store raises a box. init() builds a new fixture with no accounts for
 * each test, so the expected counts start from zero. A successful save destroys the window, so
 * tests that look at it afterwards hold it in a QPointer.
 */
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "AppFixture.h"
#include "Drivers.h"
#include "TestMain.h"
#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"

using korvana::BoxIcon;

namespace {

// These texts are compared character by character with what the window shows, spelling included,
// so a change of wording has to be made in both places.
const QString kMissing = QStringLiteral(
    "Dados insuficiente para completar o cadstro! Preencha todos os campos (*) obrigatórios.");
const QString kMismatch = QStringLiteral("Senhas não conferen!");
const QString kTaken = QStringLiteral("Este login ja existe! Tente outro.");
const QString kThanks = QStringLiteral("Obrigado por utilizar o Korvana!!!");
const QString kInvisible =
    QStringLiteral("Login inválido! Não use espaços nem caracteres invisíveis.");

using Entry = drive::Registration;
using drive::fill;

void type(QLineEdit* input, const QString& text) { drive::typeInto(input, text); }

}  // namespace

class RegistrationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;

    // The pointer dangles once the window has closed. Keep it in a QPointer, or check FrmCadUsu
    // instead, when a test goes on after a successful save or a cancel.
    TFrmCadUsu* open() { return drive::openRegistration(); }
    void save(TFrmCadUsu* w) { drive::save(w); }
    // Without a login it counts all accounts. The login is placed between quotes in the condition
    // as it is, so it must not contain a single quote.
    int accounts(const QString& login = QString()) {
        return login.isEmpty() ? fx->store().count("TbCad")
                               : fx->store().count("TbCad", "login = '" + login + "'");
    }

private slots:
    void initTestCase() {
        // The expected logins and messages below are written with @lindqor.com.br, so a domain set
        // in the environment of whoever runs the tests must not get in.
        qunsetenv("KORVANA_DOMAIN");
        // Dates are typed day first, so the result must not depend on the locale of the machine.
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->showLogin();
    }
    void cleanup() { fx.reset(); }

    void opensWithPendingRowAndFocusInDate() {
        TFrmCadUsu* w = open();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Korvana - Cadastro de Usuários"));
        // The new row is pending from the moment the window opens, before anything is typed.
        QCOMPARE(control<korvana::TableView>(w, "TbCadUsu")->state(),
                 korvana::TableView::State::Insert);
        QCOMPARE(QApplication::focusWidget(), control<korvana::DBEdit>(w, "TxtDN"));
        QCOMPARE(control<QLabel>(w, "Label6")->text(), QStringLiteral("@lindqor.com.br"));
        QVERIFY(control<QLabel>(w, "LblMsgC")->text().isEmpty());
        // Typing at once fills the date from its first position.
        QTest::keyClicks(control<korvana::DBEdit>(w, "TxtDN"), "010203");
        // The slashes were not typed; the input puts them in.
        QCOMPARE(control<korvana::DBEdit>(w, "TxtDN")->text(), QStringLiteral("01/02/03"));
    }

    void requiredInputs_data() {
        QTest::addColumn<QString>("emptied");
        QTest::addColumn<bool>("stored");
        QTest::newRow("date left untouched") << "dn" << false;
        QTest::newRow("no name") << "nome" << false;
        QTest::newRow("no login") << "login" << false;
        QTest::newRow("no password") << "senha" << false;
        QTest::newRow("no confirmation") << "conf" << false;
        // A single blank is enough to count as filled in: the name is not trimmed before the
        // check.
        QTest::newRow("blank name counts") << "blank" << true;
        QTest::newRow("address fields are optional") << "" << true;
    }
    void requiredInputs() {
        QFETCH(QString, emptied);
        QFETCH(bool, stored);
        // An Entry starts out with valid values, so each case spoils one field and leaves the
        // others good. The last case matches none of the conditions and saves the defaults.
        Entry e;
        if (emptied == "dn") e.dn.clear();
        if (emptied == "nome") e.nome.clear();
        if (emptied == "login") e.login.clear();
        if (emptied == "senha") e.senha.clear();
        if (emptied == "conf") e.conf.clear();
        if (emptied == "blank") e.nome = " ";
        QPointer<TFrmCadUsu> w = open();
        QVERIFY(w);
        fill(w, e);
        save(w);
        QCOMPARE(accounts(), stored ? 1 : 0);
        // A save that works closes the window and thanks the user in a box. One that is refused
        // keeps the window and its pending row, explains itself in the label and shows no box.
        if (stored) {
            QVERIFY(!w);
            QCOMPARE(fx->boxes().texts(), QStringList{kThanks});
            QCOMPARE(fx->boxes().last().title, QStringLiteral("Lindqor Software"));
            QCOMPARE(fx->boxes().last().icon, BoxIcon::Information);
        } else {
            QVERIFY(w && w->isVisible());
            QCOMPARE(control<QLabel>(w, "LblMsgC")->text(), kMissing);
            QCOMPARE(control<korvana::TableView>(w, "TbCadUsu")->state(),
                     korvana::TableView::State::Insert);
            QCOMPARE(fx->boxes().count(), 0);
        }
    }

    // What the inputs give their columns, and what the window writes itself.
    void storedRow() {
        Entry e;
        e.login = "Ana";
        // The capital and the blank are there on purpose: unlike the login, the password must be
        // kept exactly as typed.
        e.senha = e.conf = "Segredo 1";
        e.end = "Rua das Flores, 10";
        e.cep = "12345678";
        e.bairro = "Centro";
        e.cidade = "Recife";
        TFrmCadUsu* w = open();
        QVERIFY(w);
        fill(w, e);
        // The letters are already lower case in the input before the save; the domain is not there
        // yet and is added by the save.
        QCOMPARE(control<korvana::DBEdit>(w, "TxtLogin")->text(), QStringLiteral("ana"));
        save(w);
        const auto rows = fx->store().rows("TbCad");
        QCOMPARE(rows.size(), 1);
        const QVariantMap& row = rows.first();
        QCOMPARE(row["login"].toString(), QStringLiteral("ana@lindqor.com.br"));
        // The name and the birth date are not set in this test. They are the defaults of
        // drive::Registration, so changing those means changing these two lines.
        QCOMPARE(row["Nome"].toString(), QStringLiteral("Ana Souza"));
        // Only the first ten characters are compared, so a time of day after the date makes no
        // difference. The default date is read as day, month, year: 010203 is 1 February 2003.
        QCOMPARE(row["DtNasc"].toString().left(10), QStringLiteral("2003-02-01"));
        // Eight digits were typed; the hyphen is stored with them.
        QCOMPARE(row["CEP"].toString(), QStringLiteral("12345-678"));
        QCOMPARE(row["End"].toString(), e.end);
        QCOMPARE(row["Bairro"].toString(), e.bairro);
        QCOMPARE(row["Cidade"].toString(), e.cidade);
        const QString senha = row["senha"].toString();
        QVERIFY(senha.startsWith("$argon2id$"));
        QVERIFY(!senha.contains(e.senha));
        // Checked with verify() because the stored text is a hash and can't be compared with the
        // password itself.
        QCOMPARE(korvana::PasswordHash::verify(e.senha, senha),
                 korvana::PasswordHash::Verdict::Verified);
        // Looks at the global and not at w, which points to a destroyed window by now.
        QVERIFY(!FrmCadUsu);
    }

    void passwordMismatch_data() {
        QTest::addColumn<QString>("conf");
        // The default password is s3nha. The first case shows that letter case matters, the second
        // that a blank at the end is not trimmed away.
        QTest::newRow("other letter case") << "S3NHA";
        QTest::newRow("longer") << "s3nha ";
    }
    void passwordMismatch() {
        QFETCH(QString, conf);
        Entry e;
        e.conf = conf;
        TFrmCadUsu* w = open();
        QVERIFY(w);
        fill(w, e);
        save(w);
        QCOMPARE(control<QLabel>(w, "LblMsgC")->text(), kMismatch);
        // Both password inputs are emptied and the focus returns to the first, so the user types
        // the pair again. The other inputs keep their text.
        QVERIFY(control<QLineEdit>(w, "TxtSenha")->text().isEmpty());
        QVERIFY(control<QLineEdit>(w, "TxtConfS")->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), control<QLineEdit>(w, "TxtSenha"));
        QCOMPARE(control<korvana::DBEdit>(w, "TxtNome")->text(), e.nome);
        QCOMPARE(accounts(), 0);
    }

    // The look-up checks the login as it will be stored, up to the column's 30 characters.
    void takenLogin_data() {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("typed");
        QTest::newRow("same user name") << "ana@lindqor.com.br"
                                        << "Ana";
        // The domain with its at sign is 15 characters long, so 15 letters make a login of exactly
        // 30. If the look-up cut off or left out any part of it, this case would miss the match.
        QTest::newRow("same, all 30 characters") << "abcdefghijklmno@lindqor.com.br"
                                                 << "abcdefghijklmno";
    }
    void takenLogin() {
        QFETCH(QString, existing);
        QFETCH(QString, typed);
        // Added before the window opens, so the row is among those the window reads. The test
        // loginStoredMeanwhileByAnotherCopy() does it the other way round.
        fx->addUser(existing, "x");
        Entry e;
        e.login = typed;
        TFrmCadUsu* w = open();
        QVERIFY(w);
        fill(w, e);
        save(w);
        QCOMPARE(control<QLabel>(w, "LblMsgC")->text(), kTaken);
        QCOMPARE(accounts(), 1);
        // The pending row and its inputs stay as they were; another name then saves.
        QCOMPARE(control<korvana::TableView>(w, "TbCadUsu")->state(),
                 korvana::TableView::State::Insert);
        // The input still shows the bare user name: the refused save must not leave the domain
        // behind in it.
        QCOMPARE(control<korvana::DBEdit>(w, "TxtLogin")->text(), typed.toLower());
        QCOMPARE(control<korvana::DBEdit>(w, "TxtNome")->text(), e.nome);
        // Selecting the old text first makes the typed name replace it instead of being added to
        // it.
        control<korvana::DBEdit>(w, "TxtLogin")->selectAll();
        QTest::keyClicks(control<korvana::DBEdit>(w, "TxtLogin"), "bia");
        save(w);
        QCOMPARE(accounts("bia@lindqor.com.br"), 1);
        // One box in the whole test: the refusal before it showed none.
        QCOMPARE(fx->boxes().texts(), QStringList{kThanks});
    }

    // A user name that would read like another one: a blank typed, or an invisible character
    // pasted (one that no key types). Refused in the status line on any store; nothing stored,
    // the row kept; the name without it then saves.
    void invisibleInLoginIsRefused_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pasted");
        QTest::newRow("trailing space") << "eva " << false;
        QTest::newRow("space inside") << "e va" << false;
        QTest::newRow("no-break space") << "eva\u00A0" << false;
        QTest::newRow("ideographic space") << "\u3000eva" << false;
        QTest::newRow("Hangul filler") << "eva\u3164" << false;
        QTest::newRow("zero-width space") << "e\u200Bva" << true;
        // The override turns round the display of what follows, so this login would look like eva
        // on the screen.
        QTest::newRow("right-to-left override") << "\u202Eave" << true;
        QTest::newRow("soft hyphen") << "e\u00ADva" << true;
        // A typed tab would move to the next input, so this one has to be pasted.
        QTest::newRow("tab") << "eva\t" << true;
    }
    void invisibleInLoginIsRefused() {
        QFETCH(QString, text);
        QFETCH(bool, pasted);
        Entry e;
        // For the pasted cases the login is left empty by fill() and put in through the clipboard
        // below.
        e.login = pasted ? QString() : text;
        TFrmCadUsu* w = open();
        QVERIFY(w);
        fill(w, e);
        auto* login = control<korvana::DBEdit>(w, "TxtLogin");
        if (pasted) {
            QGuiApplication::clipboard()->setText(text);
            login->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(login, Qt::Key_V, Qt::ControlModifier);
            // Shows that the input takes the character unchanged, so the refusal that follows
            // comes from the save and not from the input dropping it.
            QCOMPARE(login->text(), text);
        }
        save(w);
        QCOMPARE(control<QLabel>(w, "LblMsgC")->text(), kInvisible);
        QCOMPARE(accounts(), 0);
        QCOMPARE(fx->boxes().count(), 0);
        QCOMPARE(control<korvana::TableView>(w, "TbCadUsu")->state(),
                 korvana::TableView::State::Insert);
        login->selectAll();
        QTest::keyClicks(login, "eva");
        save(w);
        QCOMPARE(accounts("eva@lindqor.com.br"), 1);
    }

    // An accented letter typed as one character or as the letter and its combining accent
    // makes one login, stored composed: the second registration finds it taken, and signing in
    // typed either way reaches it.
    void accentedLoginIsOneLogin_data() {
        // Both look the same on the screen, but the first has four characters and the second five,
        // so a plain comparison would call them different logins.
        const QString composed = QStringLiteral("jos\u00e9");
        const QString decomposed = QStringLiteral("jose\u0301");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("composed, then decomposed") << composed << decomposed;
        QTest::newRow("decomposed, then composed") << decomposed << composed;
        QTest::newRow("decomposed twice") << decomposed << decomposed;
    }
    void accentedLoginIsOneLogin() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const QString login = QStringLiteral("jos\u00e9@lindqor.com.br");
        Entry e;
        e.login = first;
        TFrmCadUsu* w = open();
        QVERIFY(w);
        fill(w, e);
        // The input keeps the form that was typed; composing happens on the way to the store.
        QCOMPARE(control<korvana::DBEdit>(w, "TxtLogin")->text(), first);
        save(w);
        QVERIFY(!FrmCadUsu);
        QCOMPARE(accounts(), 1);
        QCOMPARE(fx->store().rows("TbCad").value(0).value("login").toString(), login);

        e.login = second;
        QPointer<TFrmCadUsu> again = open();
        QVERIFY(again);
        fill(again, e);
        save(again);
        QVERIFY(again && again->isVisible());
        QCOMPARE(control<QLabel>(again, "LblMsgC")->text(), kTaken);
        QCOMPARE(accounts(), 1);
        // The refused window is still open and has to go before signing in through the login
        // window.
        QTest::mouseClick(control<QPushButton>(again, "BdcCancelar"), Qt::LeftButton);
        AppFixture::settle();

        for (const QString& typed : {first, second}) {
            // The second round starts with the user of the first still signed in, so that session
            // is ended first.
            if (FrmPrin && FrmPrin->isVisible()) fx->logOff();
            auto* loginInput = control<QLineEdit>(FrmMain, "TxtLogin");
            auto* passwordInput = control<QLineEdit>(FrmMain, "TxtSenha");
            loginInput->clear();
            passwordInput->clear();
            type(loginInput, typed + QStringLiteral("@lindqor.com.br"));
            type(passwordInput, e.senha);
            QTest::mouseClick(control<QPushButton>(FrmMain, "BdcAcessar"), Qt::LeftButton);
            AppFixture::settle();
            // On failure the message printed is the one the login window shows, which tells why it
            // refused.
            QVERIFY2(FrmPrin && FrmPrin->isVisible(),
                     qPrintable(control<QLabel>(FrmMain, "LblMSG")->text()));
            // The session carries the composed login whichever form was typed, so messages
            // addressed to it match.
            QCOMPARE(FrmPrin->Login(), login);
        }
    }

    // The whole address typed as user name: the suffix is not added a second time, and the
    // account signs in with that address.
    void domainTypedWithUserName_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("as on the login window") << "ana@lindqor.com.br";
        QTest::newRow("capitals") << "Ana@Lindqor.com.BR";
    }
    void domainTypedWithUserName() {
        QFETCH(QString, typed);
        Entry e;
        e.login = typed;
        TFrmCadUsu* w = open();
        QVERIFY(w);
        fill(w, e);
        save(w);
        QVERIFY(!FrmCadUsu);
        QCOMPARE(accounts(), 1);
        // Together with the total above, this shows that the one account stored has the domain
        // exactly once and in small letters.
        QCOMPARE(accounts("ana@lindqor.com.br"), 1);
        fx->signIn(QStringLiteral("ana@lindqor.com.br"), e.senha);
        QCOMPARE(FrmPrin->Login(), QStringLiteral("ana@lindqor.com.br"));
        QCOMPARE(fx->session().login(), QStringLiteral("ana@lindqor.com.br"));
    }

    // Any other "@" would make a login nobody signs in with: refused in the status line, with
    // the window, its pending row and every input kept.
    void otherDomainIsRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("another domain") << "ana@gmail.com";
        QTest::newRow("at sign alone") << "ana@";
        QTest::newRow("domain twice") << "ana@lindqor.com.br@lindqor.com.br";
        QTest::newRow("domain only") << "@lindqor.com.br";
    }
    void otherDomainIsRefused() {
        QFETCH(QString, typed);
        Entry e;
        e.login = typed;
        TFrmCadUsu* w = open();
        QVERIFY(w);
        fill(w, e);
        save(w);
        QCOMPARE(control<QLabel>(w, "LblMsgC")->text(),
                 QStringLiteral("Digite só o nome de usuário: o domínio @lindqor.com.br é "
                                "acrescentado sozinho."));
        QCOMPARE(accounts(), 0);
        QCOMPARE(control<korvana::TableView>(w, "TbCadUsu")->state(),
                 korvana::TableView::State::Insert);
        QCOMPARE(control<korvana::DBEdit>(w, "TxtLogin")->text(),
                 typed.left(30));  // the input takes 30 characters
        // The passwords stay here, unlike after a mismatch, because nothing is wrong with them.
        QCOMPARE(control<QLineEdit>(w, "TxtSenha")->text(), e.senha);
        QCOMPARE(fx->boxes().count(), 0);
        control<korvana::DBEdit>(w, "TxtLogin")->selectAll();
        QTest::keyClicks(control<korvana::DBEdit>(w, "TxtLogin"), "ana");
        save(w);
        QCOMPARE(accounts("ana@lindqor.com.br"), 1);
    }

    // A birth date with a two-digit year never lies ahead: it goes back a century.
    void birthDateNotAhead_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("stored");
        // The cases are worked out from today's date so that they keep their meaning as the years
        // pass.
        const QDate today = QDate::currentDate();
        const QDate ahead = today.addYears(10);
        const QDate past = today.addYears(-10);
        QTest::newRow("born in the seventies") << "100570" << QDate(1970, 5, 10);
        // Run in 2030, this types a date in the year 40. Read as 2040 it would lie ahead, so 1940
        // is expected.
        QTest::newRow("ten years ahead") << ahead.toString("ddMMyy") << ahead.addYears(-100);
        QTest::newRow("ten years back") << past.toString("ddMMyy") << past;
        // The border case: today itself is not ahead and must not go back a century.
        QTest::newRow("today") << today.toString("ddMMyy") << today;
    }
    void birthDateNotAhead() {
        QFETCH(QString, typed);
        QFETCH(QDate, stored);
        Entry e;
        e.dn = typed;
        TFrmCadUsu* w = open();
        QVERIFY(w);
        fill(w, e);
        save(w);
        QCOMPARE(fx->boxes().texts(), QStringList{kThanks});
        const auto rows = fx->store().rows("TbCad");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()["DtNasc"].toString().left(10), stored.toString(Qt::ISODate));
    }

    // A login that would not fit its 30 characters with the domain is refused, never stored
    // without it; one that fits saves.
    void longLoginIsRefused() {
        Entry e;
        // Sixteen letters and the 15 characters of the domain make 31, one more than the column
        // takes. The name typed further down has 15 letters and makes exactly 30.
        e.login = "abcdefghijklmnop";
        TFrmCadUsu* w = open();
        QVERIFY(w);
        fill(w, e);
        save(w);
        QCOMPARE(control<QLabel>(w, "LblMsgC")->text(),
                 QStringLiteral("Login muito longo! Com o domínio @lindqor.com.br o nome de "
                                "usuário pode ter até 15 caracteres."));
        QCOMPARE(fx->store().count("TbCad"), 0);
        QCOMPARE(fx->boxes().count(), 0);
        control<korvana::DBEdit>(w, "TxtLogin")->selectAll();
        QTest::keyClicks(control<korvana::DBEdit>(w, "TxtLogin"), "abcdefghijklmno");
        save(w);
        QCOMPARE(accounts("abcdefghijklmno@lindqor.com.br"), 1);
    }

    void nonDateIsRefused_data() {
        QTest::addColumn<QString>("typed");
        // The input accepts any digits in these places, so it takes leaving the field to find out
        // that they make no date.
        QTest::newRow("day 32") << "320103";
        QTest::newRow("month 13") << "011303";
    }
    void nonDateIsRefused() {
        QFETCH(QString, typed);
        TFrmCadUsu* w = open();
        QVERIFY(w);
        type(control<korvana::DBEdit>(w, "TxtDN"), typed);
        // Taken before leaving the input, because the box quotes the text as shown, separators
        // included.
        const QString text = control<korvana::DBEdit>(w, "TxtDN")->text();
        QTest::keyClick(control<korvana::DBEdit>(w, "TxtDN"), Qt::Key_Tab);
        AppFixture::settle();
        QCOMPARE(fx->boxes().count(), 1);
        QCOMPARE(fx->boxes().last().text, "'" + text + "' is not a valid date and time.");
        QCOMPARE(fx->boxes().last().title, QStringLiteral("Korvana"));
        QCOMPARE(fx->boxes().last().icon, BoxIcon::Error);
        QCOMPARE(QApplication::focusWidget(), control<korvana::DBEdit>(w, "TxtDN"));
        // The whole text is selected again, so typing a new date replaces the wrong one.
        // nonDateThenSaveShowsOneBox() relies on this.
        QCOMPARE(control<korvana::DBEdit>(w, "TxtDN")->selectedText(), text);
    }

    // Clicking "Salvar" straight from a non-date shows the refusal once and stores nothing;
    // the row keeps what was typed, so a corrected date then saves it as typed.
    void nonDateThenSaveShowsOneBox() {
        Entry e;
        e.dn.clear();
        QPointer<TFrmCadUsu> w = open();
        QVERIFY(w);
        fill(w, e);
        // Typed last, after the rest of the form, so that the focus is in the date when the save
        // button is clicked.
        type(control<korvana::DBEdit>(w, "TxtDN"), "320103");
        save(w);
        // The click both leaves the date and asks for a save. The failed date must stop the save,
        // or a second message would follow.
        QCOMPARE(fx->boxes().count(), 1);
        QVERIFY(fx->boxes().last().text.endsWith("is not a valid date and time."));
        QCOMPARE(accounts(), 0);
        QCOMPARE(QApplication::focusWidget(), control<korvana::DBEdit>(w, "TxtDN"));
        QCOMPARE(control<korvana::DBEdit>(w, "TxtLogin")->text(), e.login);

        // No selectAll() is needed here: the refusal has left the wrong date selected.
        QTest::keyClicks(control<korvana::DBEdit>(w, "TxtDN"), "010203");
        save(w);
        QVERIFY(!w);
        QCOMPARE(accounts("ana@lindqor.com.br"), 1);
        // The box about the date is still in the list, so the last one is compared and not the
        // whole list.
        QCOMPARE(fx->boxes().texts().last(), kThanks);
    }

    void cancelAndCloseStoreNothing_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Cancelar") << true;
        QTest::newRow("window closed") << false;
    }
    void cancelAndCloseStoreNothing() {
        QFETCH(bool, byButton);
        QPointer<TFrmCadUsu> w = open();
        QVERIFY(w);
        fill(w, Entry{});
        if (byButton)
            QTest::mouseClick(control<QPushButton>(w, "BdcCancelar"), Qt::LeftButton);
        else
            w->close();
        AppFixture::settle();
        QVERIFY(!w);
        QVERIFY(!FrmCadUsu);
        QCOMPARE(accounts(), 0);
        // The login window's own view of the accounts must still be open afterwards, or nobody
        // could sign in.
        QVERIFY(control<korvana::TableView>(FrmMain, "TbUsu")->active());
        QCOMPARE(fx->boxes().count(), 0);
    }

    // The window can still be left when the store cannot be opened.
    void closesWithoutStore() {
        // The old fixture must be gone before the new one is built. Assigning directly would
        // construct the second while the first still exists, and both work on the same global
        // windows.
        fx.reset();
        fx = std::make_unique<AppFixture>(AppFixture::StoreState::Missing);
        fx->showLogin();
        QPointer<TFrmCadUsu> w = open();
        QVERIFY(w);
        // Earlier messages about the missing store are dropped, so the count below covers the
        // closing alone.
        fx->boxes().clear();
        QTest::mouseClick(control<QPushButton>(w, "BdcCancelar"), Qt::LeftButton);
        AppFixture::settle();
        QVERIFY(!w);
        QVERIFY(!FrmCadUsu);
        // Leaving the window still reports the error, once, but the error doesn't keep it open.
        QCOMPARE(fx->boxes().count(), 1);
        QCOMPARE(fx->boxes().last().icon, BoxIcon::Error);
    }

    // Each window has its own pending row; the reference stays with the newer one.
    void twoWindowsAtOnce() {
        QPointer<TFrmCadUsu> first = open();
        QVERIFY(first);
        Entry a;
        fill(first, a);
        QPointer<TFrmCadUsu> second = open();
        QVERIFY(second);
        QVERIFY(second != first);
        Entry b;
        b.login = "bia";
        b.nome = "Bia Lima";
        fill(second, b);

        // Coming back to the first keeps what was typed there.
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first));
        // Activating the window again must not start a new row, which would wipe what was typed.
        QCOMPARE(control<korvana::DBEdit>(first, "TxtNome")->text(), a.nome);
        QCOMPARE(control<korvana::DBEdit>(first, "TxtLogin")->text(), a.login);
        // Coming back puts the focus in the date, as on opening.
        QCOMPARE(QApplication::focusWidget(), control<korvana::DBEdit>(first, "TxtDN"));
        QTest::mouseClick(control<QPushButton>(first, "BdcCancelar"), Qt::LeftButton);
        AppFixture::settle();
        QVERIFY(!first);
        QVERIFY(!FrmCadUsu);  // cleared by the closed window's handler until the next opening
        // Closing one window must not take the other along, even though the global no longer
        // points to it.
        QVERIFY(second->isVisible());

        second->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(second));
        QCOMPARE(control<korvana::DBEdit>(second, "TxtNome")->text(), b.nome);
        save(second);
        QVERIFY(!second);
        QVERIFY(!FrmCadUsu);
        // Only the second window was saved; the row of the cancelled one is gone.
        QCOMPARE(accounts(), 1);
        QCOMPARE(accounts("bia@lindqor.com.br"), 1);
    }

    // The look-up sees the rows the view read; the store's unique login then refuses the post.
    void loginStoredMeanwhileByAnotherCopy() {
        QPointer<TFrmCadUsu> w = open();
        QVERIFY(w);
        // Stored after the window has read its rows, so the look-up doesn't know about it.
        fx->addUser("ana@lindqor.com.br", "x");
        fill(w, Entry{});
        save(w);
        QVERIFY(w && w->isVisible());
        // An empty label shows that the window's own checks passed and that the refusal came from
        // the store.
        QVERIFY(control<QLabel>(w, "LblMsgC")->text().isEmpty());
        QCOMPARE(fx->boxes().count(), 1);
        QCOMPARE(fx->boxes().last().title, QStringLiteral("Korvana"));
        QCOMPARE(fx->boxes().last().icon, BoxIcon::Error);
        QCOMPARE(accounts(), 1);
        QCOMPARE(control<korvana::TableView>(w, "TbCadUsu")->state(),
                 korvana::TableView::State::Insert);
        // The domain had been added for the post; after the refusal the input is back to the user
        // name as typed, ready for another try.
        QCOMPARE(control<korvana::DBEdit>(w, "TxtLogin")->text(), QStringLiteral("ana"));

        control<korvana::DBEdit>(w, "TxtLogin")->selectAll();
        QTest::keyClicks(control<korvana::DBEdit>(w, "TxtLogin"), "bia");
        save(w);
        QVERIFY(!w);
        QCOMPARE(accounts("bia@lindqor.com.br"), 1);
    }

    void newAccountSignsInAtOnce() {
        TFrmCadUsu* w = open();
        QVERIFY(w);
        fill(w, Entry{});
        save(w);
        QCOMPARE(accounts(), 1);
        // Signing in works on the login window, so it has to be the active one before keys are
        // sent to it.
        FrmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmMain));
        // The login window was open before the account existed, so its view has to pick up the new
        // row without a restart.
        fx->signIn("ana@lindqor.com.br", "s3nha");
        QVERIFY(FrmPrin && FrmPrin->isVisible());
        QCOMPARE(FrmPrin->Login(), QStringLiteral("ana@lindqor.com.br"));
        QCOMPARE(fx->session().login(), QStringLiteral("ana@lindqor.com.br"));
    }

    void enterMovesOnThenSaves() {
        TFrmCadUsu* w = open();
        QVERIFY(w);
        // Filled in full first, because the last Enter saves and a missing input would be refused.
        fill(w, Entry{});
        control<korvana::DBEdit>(w, "TxtDN")->setFocus();
        // The order in which Enter walks through the window, starting from the date. Moving an
        // input in the form means changing this list.
        const char* order[] = {"TxtNome", "TxtLogin",  "TxtSenha",  "TxtConfS", "TxtEnd",
                               "TxtCep",  "TxtBairro", "TxtCidade", "BdcSalvar"};
        for (const char* name : order) {
            const QWidget* next = control(w, name);
            // The key goes to whatever has the focus, not to a named input, so one wrong move
            // shows up at once in the comparison.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // Nine presses have led to the button; this tenth one triggers it, so the form can be
        // completed without the mouse.
        QTest::keyClick(control<QPushButton>(w, "BdcSalvar"), Qt::Key_Return);
        AppFixture::settle();
        QCOMPARE(accounts("ana@lindqor.com.br"), 1);
    }
};

KORVANA_TEST_MAIN(RegistrationTest)
#include "tst_registration.moc"
