/*
 * Signs a user in, works through a session step by step and checks how many rows the program read
 * from the store for each step. A large seeded store is kept as a template, and init() gives the
 * running test its own copy, so writes made by one test don't reach the next.
 * eachStepReadsItsOwnRows() plays the earlier steps unmeasured, resets the ReadMeter, runs the
 * step under test and compares the counts with that step's Budget. The steps lean on windows left
 * open by earlier ones, so their order in the Step enum is also the order they must run in.
 */
#include <QLocale>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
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
#include "store/Schema.h"

using korvana::ReadMeter::counts;

namespace {

// Ana is the user whose session is measured and Beto the one she writes to. Both are among the
// kAccounts accounts, and their six messages are among the kStored ones.
const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kBeto = QStringLiteral("beto@lindqor.com.br");
const QString kSenha = QStringLiteral("segredo1");
constexpr int kStored = 100000;
constexpr int kAccounts = 50;

// The session's steps, in the order a user goes through them.
enum Step {
    SignIn,
    OpenCompose,
    ChooseRecipient,
    Send,
    OpenNovas,
    OpenEnvidas,
    OpenRecebidas,
    Answer,
    LogOff,
    Register,
};

// What a step may read: the rows of the user's three lists (after the step), plus a number of
// single rows (the one opened, the one posted), plus the accounts a number of times.
struct Budget {
    bool lists;
    // Added on top of the list rows, or the whole allowance when lists is false.
    int ownRows;
    // Counts readings of the whole accounts table, not rows: 3 with 50 accounts allows 150 rows.
    int accountReads;
};

}  // namespace

// Lets QFETCH take a Budget out of the test data. The macro specializes a Qt template, so it has
// to stand at global scope, which is why the unnamed namespace closes before it and opens again
// after it.
Q_DECLARE_METATYPE(Budget)

namespace {

void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

QPoint rowCenter(korvana::DBGrid* grid, int row) {
    return grid->visualRect(grid->model()->index(row, 0)).center();
}

}  // namespace

class ReadsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempStore> seed_;
    std::unique_ptr<AppFixture> fx;
    // One hash serves all the seeded accounts, so the password is hashed a single time.
    QString hash;

    // Asks the store, not the grids, so the allowance doesn't depend on what the windows loaded.
    // The OR counts a message once even if Ana is at both ends of it.
    int listRows() {
        return fx->store().count("TBMsg",
                                 QString("\"PARA\" = '%1' OR \"Usuario\" = '%1'").arg(kAna));
    }

    // Double-clicks the first row of a list; during the modal read window runs inReader.
    void openFirst(korvana::DBGrid* grid, const std::function<void(TFrmLerMSG*)>& inReader) {
        // The grid's page has to be in front before the click, since the click goes to a position
        // on the visible viewport. The grid must be a direct child of its tab page for this to
        // work.
        control<QTabWidget>(FrmPrin, "PageControl1")->setCurrentWidget(grid->parentWidget());
        const bool seen = whileModal<TFrmLerMSG>(
            [grid] {
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rowCenter(grid, 0));
            },
            inReader);
        AppFixture::settle();
        QVERIFY(seen);
    }

    // Passes no recipient, because ChooseRecipient has already put one into the PARA field.
    void fillAndSend(TFrmEnviarMSG* w) {
        drive::compose(w, QString(), "assunto", "texto");
        drive::send(w);
    }

    // A failed QVERIFY in here or in openFirst() returns from that function alone, so callers must
    // check QTest::currentTestFailed() before they go on.
    void run(Step step) {
        switch (step) {
            case SignIn:
                fx->signIn(kAna, kSenha);
                QVERIFY(QTest::qWaitForWindowActive(FrmPrin));
                AppFixture::settle();
                // Ticks are the once-a-second refresh, measured elsewhere.
                control<QTimer>(FrmPrin, "Timer1")->stop();
                break;
            case OpenCompose:
                click(control<QPushButton>(FrmPrin, "BitBtn1"));
                AppFixture::settle();
                QVERIFY(FrmEnviarMSG && FrmEnviarMSG->isVisible());
                break;
            case ChooseRecipient: {
                TFrmEnviarMSG* w = FrmEnviarMSG;
                auto* recipients = control<korvana::DBLookupComboBox>(w, "TxtLocUsu");
                recipients->setFocus();
                const int index = recipients->findText(kBeto);
                QVERIFY(index >= 0);
                // Moves down with the keyboard as a user would, passing over the names in between.
                // The budget of this step is zero rows, so none of these moves may go back to the
                // store.
                while (recipients->currentIndex() < index)
                    QTest::keyClick(recipients, Qt::Key_Down);
                // Checks the field of the pending row, not the text on show, since the field is
                // what gets posted.
                QCOMPARE(control<korvana::TableView>(w, "TbEnviarMSG")->field("PARA").asString(),
                         kBeto);
                break;
            }
            case Send:
                fillAndSend(FrmEnviarMSG);
                AppFixture::settle();
                QVERIFY(!FrmEnviarMSG);
                break;
            case OpenNovas:
                openFirst(control<korvana::DBGrid>(FrmPrin, "DBGNovas"), [](TFrmLerMSG* r) {
                    QVERIFY(!control<korvana::DBMemo>(r, "TxtMSG")->text().isEmpty());
                });
                break;
            case OpenEnvidas:
                openFirst(control<korvana::DBGrid>(FrmPrin, "DBGEnviadas"), [](TFrmLerMSG*) {});
                break;
            case OpenRecebidas:
                openFirst(control<korvana::DBGrid>(FrmPrin, "DBGRecebidas"), [](TFrmLerMSG*) {});
                break;
            case Answer: {
                bool sent = false;
                openFirst(control<korvana::DBGrid>(FrmPrin, "DBGRecebidas"), [&](TFrmLerMSG* r) {
                    // Two modal windows are nested here: the reader opened by the double-click
                    // and, on top of it, the compose window opened by its button. The flag is set
                    // in the inner one, so it stays false if that window never appears.
                    whileModal<TFrmEnviarMSG>(
                        [r] { click(control<QPushButton>(r, "BdcResponder")); },
                        [&](TFrmEnviarMSG* c) {
                            QTest::keyClicks(control<korvana::DBMemo>(c, "TxtMSG"), "resposta");
                            click(control<QPushButton>(c, "BdcEnviar"));
                            sent = true;
                        });
                });
                QVERIFY(sent);
                break;
            }
            case LogOff:
                click(control<QPushButton>(FrmPrin, "LblLogout"));
                AppFixture::settle();
                QVERIFY(control<QWidget>(FrmMain, "GroupBox2")->isVisible());
                break;
            case Register: {
                // The QPointer turns null when the window is destroyed, which is how the check
                // after the save knows that it closed.
                QPointer<TFrmCadUsu> w = drive::openRegistration();
                QVERIFY(w);
                drive::fill(w, {"010190", "Carla", "carla", "x", "x", {}, {}, {}, {}});
                drive::save(w);
                QVERIFY(!w);
                break;
            }
        }
    }

private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        // Must come before seed(), which writes this hash into the accounts.
        hash = korvana::PasswordHash::hash(kSenha);
        seed();
    }

    void cleanupTestCase() { seed_.reset(); }

    // The office's store is seeded once; each test starts from a copy of it.
    void seed() {
        seed_ = std::make_unique<TempStore>();
        TempStore& s = *seed_;
        s.addAccount(kAna, hash);
        s.addAccount(kBeto, hash);
        // Nobody listens while the store is seeded: the notices of its rows would go nowhere.
        const QString notices = QString("ALTER TABLE \"TBMsg\" %2 TRIGGER %1")
                                    .arg(korvana::Schema::quoteIdentifier(
                                        korvana::Schema::triggerName(korvana::Schema::tbMsg())));
        // The first arg() filled %1 with the trigger's name and left %2, so this one fills in the
        // verb. The same text serves again below with ENABLE.
        if (s.isServer()) s.execute(notices.arg("DISABLE"));
        // The rest of the office, with a year of messages among themselves.
        s.execute(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                          "i < %1) INSERT INTO \"TbCad\" (\"Nome\", \"login\", \"senha\") SELECT "
                          "'Pessoa ' || i, 'p' || i || '@lindqor.com.br', '%2' FROM n")
                      .arg(kAccounts - 2)
                      .arg(hash));
        // The 48 is kAccounts - 2 written out and must change with it. For i = 1 the message goes
        // from p2 to p9; sender and recipient are 7 places apart, so nobody writes to himself and
        // neither Ana nor Beto appears.
        s.execute(QString("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                          "i < %1) INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", "
                          "\"MSG\", \"LIDA\") SELECT 'p' || (i % 48 + 1) || '@lindqor.com.br', "
                          "'p' || ((i + 7) % 48 + 1) || '@lindqor.com.br', 'Assunto ' || i, "
                          "'Texto da mensagem ' || i, CASE WHEN i % 3 = 0 THEN 'N' ELSE 'S' END "
                          "FROM n")
                      .arg(kStored - 6));
        if (s.isServer()) s.execute(notices.arg("ENABLE"));
        // Four messages to Ana and two from her are the 6 left out of the bulk insert, and they
        // make up her lists at the start.
        for (const char* lida : {"N", "N", "S", "S"})
            s.addMessage(kBeto, kAna, "para ana", "corpo", lida);
        s.addMessage(kAna, kBeto, "de ana", "corpo");
        s.addMessage(kAna, kBeto, "de ana", "corpo", "S");
        QCOMPARE(s.count("TBMsg"), kStored);
    }

    void init() {
        fx = std::make_unique<AppFixture>(TempStore::copyOf(*seed_));
        QCOMPARE(fx->store().count("TBMsg"), kStored);
        fx->showLogin();
    }

    void cleanup() { fx.reset(); }

    // Start-up makes the login window and the four hidden ones; none of them reads a message,
    // and the login window's activation reads the accounts once.
    void startUpReadsNoMessage() {
        // init() has already shown the login window, so the windows are taken down and made again
        // with the meter at zero. Settling before the reset keeps leftovers of the old windows out
        // of the count.
        korvana::destroyWindows();
        AppFixture::settle();
        korvana::ReadMeter::reset();
        korvana::createWindows(fx->session());
        QVERIFY(FrmPrin && FrmCadUsu && FrmEnviarMSG && FrmLerMSG);
        QCOMPARE(counts().rows, 0);
        fx->showLogin();
        QCOMPARE(counts("TBMsg").rows, 0);
        QVERIFY(counts("TbCad").rows <= fx->store().count("TbCad"));
        QCOMPARE(fx->boxes().count(), 0);
    }

    void eachStepReadsItsOwnRows_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<Budget>("budget");
        // Ana starts with 4 + 2 = 6 messages, so signing in may read 6 message rows and 3 * 50 =
        // 150 account rows.
        QTest::newRow("sign-in") << int(SignIn) << Budget{true, 0, 3};
        QTest::newRow("open compose") << int(OpenCompose) << Budget{false, 0, 1};
        QTest::newRow("choose recipient") << int(ChooseRecipient) << Budget{false, 0, 0};
        QTest::newRow("send") << int(Send) << Budget{true, 1, 0};
        QTest::newRow("open from Novas") << int(OpenNovas) << Budget{false, 1, 0};
        QTest::newRow("open from Envidas") << int(OpenEnvidas) << Budget{false, 1, 0};
        QTest::newRow("open from Recebidas") << int(OpenRecebidas) << Budget{false, 1, 0};
        // The two single rows are the message opened and the answer posted; the one reading of the
        // accounts matches that of opening the compose window.
        QTest::newRow("answer") << int(Answer) << Budget{true, 2, 1};
        QTest::newRow("log off") << int(LogOff) << Budget{false, 0, 1};
        QTest::newRow("register") << int(Register) << Budget{false, 1, 3};
    }

    void eachStepReadsItsOwnRows() {
        QFETCH(int, step);
        QFETCH(Budget, budget);
        // Sign-in has nothing before it, while register plays all nine other steps first.
        for (int before = 0; before < step; ++before) {
            run(Step(before));
            if (QTest::currentTestFailed()) return;
        }
        korvana::ReadMeter::reset();
        run(Step(step));
        if (QTest::currentTestFailed()) return;
        // Counted after the step has run, so a message it stored is part of the allowance.
        const qint64 messages = (budget.lists ? listRows() : 0) + budget.ownRows;
        const qint64 accounts = qint64(budget.accountReads) * fx->store().count("TbCad");
        // The budget is an upper limit: reading less passes too.
        QVERIFY2(
            counts("TBMsg").rows <= messages,
            qPrintable(
                QString("%1 messages read, %2 allowed").arg(counts("TBMsg").rows).arg(messages)));
        QVERIFY2(
            counts("TbCad").rows <= accounts,
            qPrintable(
                QString("%1 accounts read, %2 allowed").arg(counts("TbCad").rows).arg(accounts)));
        // The bodies of other people's messages stay in the store.
        QVERIFY2(counts().bytes < 64 * 1024, qPrintable(QString::number(counts().bytes)));
    }
};

KORVANA_TEST_MAIN(ReadsTest)
#include "tst_reads.moc"
