#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "AppFixture.h"
#include "StoreOutage.h"
#include "TestMain.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "messaging/UntPrin.h"
#include "store/ReadMeter.h"
#include "toolkit/Application.h"
#include "toolkit/Settings.h"

using korvana::BoxAnswer;
using korvana::BoxIcon;
using korvana::BoxRecord;

namespace {

const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kBia = QStringLiteral("bia@lindqor.com.br");
const QString kQuote = QStringLiteral("d'avila@lindqor.com.br");
const QString kSenha = QStringLiteral("s3nha");
const QString kEmpty = QStringLiteral("Não há menssagens ou você nao clicou em uma delas !!");

void tick(TFrmPrin* w) { AppFixture::tick(w); }

QTimer* timerOf(TFrmPrin* w) { return control<QTimer>(w, "Timer1"); }

QList<korvana::TableView*> lists(TFrmPrin* w) {
    return {control<korvana::TableView>(w, "TbNoVas"), control<korvana::TableView>(w, "TbMSG"),
            control<korvana::TableView>(w, "TbRecebidas")};
}

korvana::DBGrid* gridOf(TFrmPrin* w, const QString& tab) {
    if (tab == "Novas") return control<korvana::DBGrid>(w, "DBGNovas");
    if (tab == "Envidas") return control<korvana::DBGrid>(w, "DBGEnviadas");
    return control<korvana::DBGrid>(w, "DBGRecebidas");
}

korvana::TableView* viewOf(TFrmPrin* w, const QString& tab) {
    if (tab == "Novas") return control<korvana::TableView>(w, "TbNoVas");
    if (tab == "Envidas") return control<korvana::TableView>(w, "TbMSG");
    return control<korvana::TableView>(w, "TbRecebidas");
}

// Keys of the rows a view holds, in order.
QList<qint64> keys(korvana::TableView* view) {
    QList<qint64> out;
    const int id = view->table().indexOf("ID");
    for (int row = 0; row < view->rowCount(); ++row) out << view->value(row, id).toLongLong();
    return out;
}

QPoint rowCenter(korvana::DBGrid* grid, int row) {
    return grid->visualRect(grid->model()->index(row, 0)).center();
}

// Runs open, which opens a message, and check on its read window while that waits modally
// (the read window then closed unless check closed it). Whether the read window was seen.
bool whileReading(const std::function<void()>& open,
                  const std::function<void(TFrmLerMSG*)>& check = {}) {
    return whileModal<TFrmLerMSG>(open, [&](TFrmLerMSG* r) {
        QVERIFY(QTest::qWaitForWindowActive(r));
        if (check) check(r);
    });
}

// Subjects of the rows a grid shows, in order.
QStringList shownSubjects(korvana::DBGrid* grid) {
    QStringList out;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        out << grid->model()->index(row, 2).data().toString();
    return out;
}

QLineEdit* findInput(TFrmPrin* w) { return control<QLineEdit>(w, "EdtBusca"); }
QString findLine(TFrmPrin* w) { return control<QLabel>(w, "LblBusca")->text(); }

// Ctrl+F on the window, then the text typed key by key into the bar.
void typeSearch(TFrmPrin* w, const QString& text) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_F,
                    Qt::ControlModifier);
    QTest::keyClicks(findInput(w), text);
}

void showTab(TFrmPrin* w, int index) {
    auto* tabs = control<QTabWidget>(w, "PageControl1");
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
}

// What differs between the rows a grid shows and those of the view it shows, its current row
// included; empty when they are in step.
QString outOfStep(korvana::DBGrid* grid, korvana::TableView* view) {
    const QAbstractItemModel* model = grid->model();
    if (model->rowCount() != view->rowCount())
        return QString("the grid shows %1 rows, the view holds %2")
            .arg(model->rowCount())
            .arg(view->rowCount());
    const int subject = view->table().indexOf("ASSUNTO");
    for (int row = 0; row < view->rowCount(); ++row) {
        const QString shown = model->index(row, 2).data().toString();
        if (shown != view->value(row, subject).toString())
            return QString("row %1 shows \"%2\"").arg(row).arg(shown);
    }
    const int current = grid->selectionModel()->hasSelection() ? grid->currentIndex().row() : -1;
    if (current != view->currentRow())
        return QString("the grid's current row is %1, the view's %2")
            .arg(current)
            .arg(view->currentRow());
    return QString();
}

}  // namespace

class MailboxTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fx;

    // Signs in through the login window and waits for the new mailbox to be active.
    TFrmPrin* signIn(const QString& login) {
        TFrmPrin* before = FrmPrin;
        fx->signIn(login, kSenha);
        if (FrmPrin == before || !QTest::qWaitForWindowActive(FrmPrin)) return nullptr;
        AppFixture::settle();  // what the activation queued (the lists' first read)
        return FrmPrin;
    }

    // How openRow opens a row: a double-click, or a click and Enter.
    bool openByEnter = false;

    // Double-clicks a row of a list (on its tab), or clicks it and presses Enter, and returns
    // the read window seen, if any.
    bool openRow(TFrmPrin* w, const QString& tab, int row,
                 const std::function<void(TFrmLerMSG*)>& check) {
        control<QTabWidget>(w, "PageControl1")->setCurrentWidget(gridOf(w, tab)->parentWidget());
        korvana::DBGrid* grid = gridOf(w, tab);
        bool focused = true;
        const bool seen = whileReading(
            [&] {
                if (openByEnter) {
                    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowCenter(grid, row));
                    focused = QApplication::focusWidget() == grid;
                    if (focused) QTest::keyClick(grid, Qt::Key_Return);
                } else {
                    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rowCenter(grid, row));
                }
            },
            check);
        AppFixture::settle();
        return focused && seen;
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    void init() {
        fx = std::make_unique<AppFixture>();
        for (const QString& login : {kAna, kBia, kQuote}) fx->addUser(login, kSenha);
        fx->showLogin();
    }
    void cleanup() {
        fx.reset();
        openByEnter = false;
    }

    // ---- the find bar

    // Ctrl+F opens the bar with the focus in it; what is typed narrows the current tab's list
    // to the messages whose subject or text hold every word, as people type Portuguese.
    void findBarNarrowsAsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<QString>("line");
        const QString contrato = QString::fromUtf8("Contrato de março");
        const QString reuniao = QString::fromUtf8("Reunião");
        const QString cotacao = QString::fromUtf8("Cotação do \"dólar\"");
        QTest::newRow("without accents")
            << "reuniao" << QStringList{reuniao} << "1 mensagem encontrada";
        QTest::newRow("another case")
            << "CONTRATO" << QStringList{contrato} << "1 mensagem encontrada";
        QTest::newRow("the word being typed")
            << "contr" << QStringList{contrato} << "1 mensagem encontrada";
        QTest::newRow("a word of the text")
            << "diretor" << QStringList{contrato} << "1 mensagem encontrada";
        QTest::newRow("two words")
            << "de marco" << QStringList{contrato} << "1 mensagem encontrada";
        QTest::newRow("a word in two")
            << "de" << QStringList{contrato, reuniao} << "2 mensagens encontradas";
        QTest::newRow("quotes") << "\"dolar\"" << QStringList{cotacao} << "1 mensagem encontrada";
        QTest::newRow("operators")
            << "dolar OR reuniao" << QStringList{} << "Nenhuma mensagem encontrada";
        QTest::newRow("engine syntax")
            << "dolar* -(x) ^NEAR:" << QStringList{} << "Nenhuma mensagem encontrada";
        QTest::newRow("another user's message")
            << "segredo" << QStringList{} << "Nenhuma mensagem encontrada";
        QTest::newRow("nothing found")
            << "inexistente" << QStringList{} << "Nenhuma mensagem encontrada";
        // Symbols alone make no word: the whole list stays, and the line says why.
        QTest::newRow("no word typed") << "\"* -" << QStringList{contrato, reuniao, cotacao}
                                       << "Digite letras ou números para buscar";
    }
    void findBarNarrowsAsTyped() {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        QFETCH(QString, line);
        TempStore& s = fx->store();
        s.addMessage(kBia, kAna, QString::fromUtf8("Contrato de março"),
                     QString::fromUtf8("Falta a assinatura do diretor."));
        s.addMessage(kBia, kAna, QString::fromUtf8("Reunião"), QString::fromUtf8("Às 10h, de pé."));
        s.addMessage(kBia, kQuote, "Segredo", "Para outra pessoa.");
        s.addMessage(kBia, kAna, QString::fromUtf8("Cotação do \"dólar\""), "Subiu 5% (ou mais).");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        auto* bar = control<QWidget>(w, "PnlBusca");
        QVERIFY(!bar->isVisible());
        QCOMPARE(shownSubjects(gridOf(w, "Novas")).size(), 3);
        typeSearch(w, typed);
        QVERIFY(bar->isVisible());
        QCOMPARE(QApplication::focusWidget(), findInput(w));
        QCOMPARE(findInput(w)->text(), typed);
        QCOMPARE(shownSubjects(gridOf(w, "Novas")), found);
        QCOMPARE(findLine(w), line);
        QCOMPARE(fx->boxes().count(), 0);
    }

    // Switching tabs keeps the search; the narrowed lists follow the store at each tick (a
    // matching message comes in, another does not); the alerts still see every new message.
    void findBarKeepsTheSearchAcrossTabsAndTicks() {
        TempStore& s = fx->store();
        s.addMessage(kBia, kAna, "Contrato novo", "x", "N");
        s.addMessage(kBia, kAna, "Outro assunto", "x", "N");
        s.addMessage(kBia, kAna, "Contrato lido", "x", "S");
        s.addMessage(kAna, kBia, "Sobre o contrato", "x", "N");
        s.addMessage(kAna, kBia, "Enviada", "x", "N");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        typeSearch(w, "contrato");
        QCOMPARE(shownSubjects(gridOf(w, "Novas")), QStringList{"Contrato novo"});
        showTab(w, 1);
        QCOMPARE(shownSubjects(gridOf(w, "Envidas")), QStringList{"Sobre o contrato"});
        QCOMPARE(findLine(w), QStringLiteral("1 mensagem encontrada"));
        showTab(w, 2);
        QCOMPARE(shownSubjects(gridOf(w, "Recebidas")), QStringList{"Contrato lido"});
        showTab(w, 0);
        QCOMPARE(findInput(w)->text(), QStringLiteral("contrato"));

        s.addMessage(kBia, kAna, QString::fromUtf8("Contratação"), "y", "N");
        s.addMessage(kBia, kAna, "Contrato assinado", "y", "N");
        s.addMessage(kBia, kAna, QString::fromUtf8("Almoço"), "y", "N");
        tick(w);
        QCOMPARE(shownSubjects(gridOf(w, "Novas")),
                 (QStringList{"Contrato novo", "Contrato assinado"}));
        QCOMPARE(findLine(w), QStringLiteral("2 mensagens encontradas"));
        // The whole list behind the bar has every new message, for the alerts.
        QCOMPARE(keys(viewOf(w, "Novas")).size(), 5);
        QCOMPARE(fx->boxes().count(), 0);
    }

    // Esc, or the bar's button, closes it and gives each list back with the row it had.
    void closingTheBarGivesTheListsBack_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("Esc in the narrowed list") << "Esc in the list";
        QTest::newRow("the bar's button") << "button";
    }
    void closingTheBarGivesTheListsBack() {
        QFETCH(QString, how);
        for (const char* subject : {"um", "dois contrato", "tres", "quatro contrato"})
            fx->store().addMessage(kBia, kAna, subject, "x", "N");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        korvana::DBGrid* grid = gridOf(w, "Novas");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowCenter(grid, 2));
        QCOMPARE(grid->currentIndex().row(), 2);
        typeSearch(w, "contrato");
        QCOMPARE(shownSubjects(grid), (QStringList{"dois contrato", "quatro contrato"}));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), grid);
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(grid->currentIndex().row(), 1);
        if (how == "button") {
            QTest::mouseClick(control<QToolButton>(w, "BtnFecharBusca"), Qt::LeftButton);
        } else if (how == "Esc in the list") {
            QTest::keyClick(grid, Qt::Key_Escape);
        } else {
            findInput(w)->setFocus();
            QTest::keyClick(findInput(w), Qt::Key_Escape);
        }
        QVERIFY(!control<QWidget>(w, "PnlBusca")->isVisible());
        QCOMPARE(shownSubjects(grid),
                 (QStringList{"um", "dois contrato", "tres", "quatro contrato"}));
        QCOMPARE(grid->currentIndex().row(), 2);
        QCOMPARE(viewOf(w, "Novas")->currentRow(), 2);
        QCOMPARE(QApplication::focusWidget(), grid);
        QVERIFY(w->isVisible());
        // Opened again, the bar starts empty over the whole list.
        QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(findInput(w)->text(), QString());
        QCOMPARE(shownSubjects(grid).size(), 4);
        QCOMPARE(fx->boxes().count(), 0);
    }

    // A search the store fails is told in the bar's line, with no box and an empty list; the
    // next key typed once the store is back searches again.
    void aFailedSearchIsToldInTheLine() {
        fx->store().addMessage(kBia, kAna, "Contrato", "x", "N");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        {
            StoreOutage outage(fx->store());
            outage.cutOff();
            typeSearch(w, "contrat");
            QVERIFY(!findLine(w).isEmpty());
            QVERIFY(!findLine(w).contains("encontrada"));
            QCOMPARE(shownSubjects(gridOf(w, "Novas")), QStringList{});
            QCOMPARE(fx->boxes().count(), 0);
        }
        QTest::keyClick(findInput(w), Qt::Key_O);
        QCOMPARE(shownSubjects(gridOf(w, "Novas")), QStringList{"Contrato"});
        QCOMPARE(findLine(w), QStringLiteral("1 mensagem encontrada"));
    }

    // Enter in the bar, or a double-click on a found row, opens that message as from the list:
    // from "Novas" it is marked read.
    void openingAFoundMessage_data() {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("Enter in the bar") << true;
        QTest::newRow("double-click") << false;
    }
    void openingAFoundMessage() {
        QFETCH(bool, byEnter);
        TempStore& s = fx->store();
        s.addMessage(kBia, kAna, "primeira", "x", "N");
        const qint64 wanted = s.addMessage(kBia, kAna, "Pedido", "o contrato segue", "N");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        typeSearch(w, "contrato");
        QString subject;
        const bool seen = whileReading(
            [&] {
                if (byEnter) {
                    QTest::keyClick(findInput(w), Qt::Key_Return);
                } else {
                    korvana::DBGrid* grid = gridOf(w, "Novas");
                    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, rowCenter(grid, 0));
                }
            },
            [&](TFrmLerMSG* r) { subject = control<korvana::DBEdit>(r, "TxtAssunto")->text(); });
        AppFixture::settle();
        QVERIFY(seen);
        QCOMPARE(subject, QStringLiteral("Pedido"));
        QCOMPARE(s.rows("TBMsg", "\"ID\" = " + QString::number(wanted)).value(0)["LIDA"].toString(),
                 QStringLiteral("S"));
        tick(w);
        QCOMPARE(shownSubjects(gridOf(w, "Novas")), QStringList{});
        QCOMPARE(findLine(w), QStringLiteral("Nenhuma mensagem encontrada"));
        // Enter with nothing found opens nothing and shows no box.
        QTest::keyClick(findInput(w), Qt::Key_Return);
        AppFixture::settle();
        QCOMPARE(fx->boxes().count(), 0);
    }

    // The read window keeps its size, and Enter on its focused button presses it.
    void readWindowFixedAndEnterPressesItsButton() {
        fx->store().addMessage(kAna, kBia, "Assunto", "corpo", "N");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        bool closedByEnter = false;
        QVERIFY(openRow(w, "Envidas", 0, [&](TFrmLerMSG* r) {
            auto* button = control<QPushButton>(r, "BdcResponder");
            QCOMPARE(r->minimumSize(), r->maximumSize());
            QCOMPARE(r->size(), r->minimumSize());
            QVERIFY(!(r->windowFlags() & Qt::WindowMaximizeButtonHint));
            QCOMPARE(QApplication::focusWidget(), button);
            QCOMPARE(button->text(), QStringLiteral("Fechar"));
            QObject::connect(button, &QPushButton::clicked, [&] { closedByEnter = true; });
            QTest::keyClick(button, Qt::Key_Return);
        }));
        QVERIFY(closedByEnter);
        QVERIFY(!FrmLerMSG->isVisible());
    }

    // A tick that brings a new message paints the list's grid, not the whole window; an
    // unchanged tick paints nothing.
    void tickPaintsOnlyWhatChanged() {
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        struct PaintCount : QObject {
            int n = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++n;
                return false;
            }
        } window, grid;
        QWidget* novas = control<korvana::DBGrid>(w, "DBGNovas")->viewport();
        w->installEventFilter(&window);
        novas->installEventFilter(&grid);
        tick(w);
        AppFixture::settle();
        window.n = grid.n = 0;
        tick(w);
        tick(w);
        AppFixture::settle();
        QCOMPARE(window.n, 0);
        QCOMPARE(grid.n, 0);
        fx->store().addMessage(kBia, kAna, "oi", "texto");
        tick(w);
        AppFixture::settle();
        QCOMPARE(viewOf(w, "Novas")->rowCount(), 1);
        QVERIFY(grid.n > 0);
        QCOMPARE(window.n, 0);
        w->removeEventFilter(&window);
        novas->removeEventFilter(&grid);
    }

    void opensWithLayoutFocusAndLoginWindowState() {
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        QCOMPARE(control<QLabel>(w, "LblUsu")->text(), kAna);
        QCOMPARE(control<QTabWidget>(w, "PageControl1")->currentWidget(),
                 control<QWidget>(w, "Novas"));
        QCOMPARE(QApplication::focusWidget(), control<QTabWidget>(w, "PageControl1")->tabBar());
        QVERIFY(timerOf(w)->isActive());
        QCOMPARE(timerOf(w)->interval(), 1000);
        QVERIFY(!FrmMain->ClosingAllowed());
        QVERIFY(!control<QWidget>(FrmMain, "GroupBox2")->isVisible());
        QVERIFY(!control<QWidget>(FrmMain, "GroupBox3")->isVisible());
        QVERIFY(control<QLabel>(FrmMain, "LblMSG")->text().isEmpty());
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        const QStringList tabs{control<QTabWidget>(w, "PageControl1")->tabText(0),
                               control<QTabWidget>(w, "PageControl1")->tabText(1),
                               control<QTabWidget>(w, "PageControl1")->tabText(2)};
        QCOMPARE(tabs, (QStringList{"Novas", "Envidas", "Recebidas"}));
        // Tab goes from the tabs into the shown list, which keeps Tab for its cells.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), gridOf(w, "Novas"));
        // Backwards out of the tabs: the buttons in their order.
        control<QTabWidget>(w, "PageControl1")->tabBar()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), control<QPushButton>(w, "BitBtn1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), control<QPushButton>(w, "LblLogout"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), gridOf(w, "Novas"));
        // The list in the chain is the one of the shown tab.
        control<QTabWidget>(w, "PageControl1")->setCurrentWidget(control<QWidget>(w, "Envidas"));
        control<QPushButton>(w, "LblLogout")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), gridOf(w, "Envidas"));
    }

    void activationFiltersTheLists_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("quotedLogin");
        QTest::newRow("plain") << kAna << "'ana@lindqor.com.br'";
        QTest::newRow("single quote") << kQuote << "'d''avila@lindqor.com.br'";
    }
    void activationFiltersTheLists() {
        QFETCH(QString, login);
        QFETCH(QString, quotedLogin);
        TempStore& s = fx->store();
        const qint64 fresh = s.addMessage(kBia, login, "nova", "a");
        const qint64 read = s.addMessage(kBia, login, "lida", "b", "S");
        const qint64 sent = s.addMessage(login, kBia, "enviada", "c");
        s.addMessage(kBia, kAna + "x", "de outro", "d");
        s.addMessage(kBia, "d", "de outro", "e");
        TFrmPrin* w = signIn(login);
        QVERIFY(w);
        QCOMPARE(viewOf(w, "Novas")->filter(), "Para=" + quotedLogin + "And Lida='N'");
        QCOMPARE(viewOf(w, "Envidas")->filter(), "Usuario=" + quotedLogin);
        QCOMPARE(viewOf(w, "Recebidas")->filter(), "Para=" + quotedLogin + "And Lida='S'");
        QVERIFY(viewOf(w, "Novas")->filtered() && viewOf(w, "Envidas")->filtered() &&
                viewOf(w, "Recebidas")->filtered());
        QCOMPARE(keys(viewOf(w, "Novas")), QList<qint64>{fresh});
        QCOMPARE(keys(viewOf(w, "Recebidas")), QList<qint64>{read});
        QCOMPARE(keys(viewOf(w, "Envidas")), QList<qint64>{sent});
        QCOMPARE(gridOf(w, "Novas")->model()->rowCount(), 1);
        QCOMPARE(fx->boxes().count(), 0);
    }

    // Changes by another copy reach the lists at the next tick, not before.
    void listsFollowTheStoreAtTheNextTick_data() {
        QTest::addColumn<bool>("deleteIt");
        QTest::newRow("stored by another copy") << false;
        QTest::newRow("deleted by the sender's copy") << true;
    }
    void listsFollowTheStoreAtTheNextTick() {
        QFETCH(bool, deleteIt);
        const qint64 before = deleteIt ? fx->store().addMessage(kBia, kAna, "antes", "x") : 0;
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        QCOMPARE(gridOf(w, "Novas")->model()->rowCount(), deleteIt ? 1 : 0);
        if (deleteIt)
            fx->store().execute("DELETE FROM \"TBMsg\" WHERE \"ID\" = " + QString::number(before));
        else
            fx->store().addMessage(kBia, kAna, "Oi", "Tudo bem?");
        QCOMPARE(gridOf(w, "Novas")->model()->rowCount(), deleteIt ? 1 : 0);
        tick(w);
        QCOMPARE(gridOf(w, "Novas")->model()->rowCount(), deleteIt ? 0 : 1);
        if (!deleteIt) {
            QCOMPARE(gridOf(w, "Novas")->model()->index(0, 1).data().toString(), kBia);
            QCOMPARE(gridOf(w, "Novas")->model()->index(0, 2).data().toString(),
                     QStringLiteral("Oi"));
        }
        QCOMPARE(fx->boxes().count(), 0);
    }

    // A tick that lists in "Novas" messages never listed before, while another window is
    // active: one taskbar alert and one notification for the newest, however many came.
    void newMessagesAlertOncePerTick_data() {
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("mailboxActive");
        QTest::addColumn<bool>("turnedOff");
        QTest::addColumn<int>("alerts");
        QTest::addColumn<QString>("text");   // of the notification; empty: none
        QTest::addColumn<QString>("count");  // the tray's tool tip, first line
        QTest::newRow("nothing new") << 0 << kBia << false << false << 0 << ""
                                     << "Korvana: 2 mensagens novas";
        QTest::newRow("one message") << 1 << kBia << false << false << 1 << "m0"
                                     << "Korvana: 3 mensagens novas";
        QTest::newRow("a burst of 20") << 20 << kBia << false << false << 1 << "m19\n+19"
                                       << "Korvana: 22 mensagens novas";
        QTest::newRow("while the mailbox is active") << 1 << kBia << true << false << 0 << ""
                                                     << "Korvana: 3 mensagens novas";
        QTest::newRow("sent to oneself") << 1 << kAna << false << false << 0 << ""
                                         << "Korvana: 3 mensagens novas";
        QTest::newRow("KORVANA_ALERTS=0") << 1 << kBia << false << true << 0 << ""
                                          << "Korvana: 0 mensagens novas";
    }
    void newMessagesAlertOncePerTick() {
        QFETCH(int, added);
        QFETCH(QString, from);
        QFETCH(bool, mailboxActive);
        QFETCH(bool, turnedOff);
        QFETCH(int, alerts);
        QFETCH(QString, text);
        QFETCH(QString, count);
        struct Setting {
            explicit Setting(bool off) {
                if (off) qputenv("KORVANA_ALERTS", "0");
                korvana::Settings::reload();
            }
            ~Setting() {
                qunsetenv("KORVANA_ALERTS");
                korvana::Settings::reload();
            }
        } setting(turnedOff);
        AttentionRecorder& attention = fx->attention();
        fx->store().addMessage(kBia, kAna, "antes 1", "x");
        fx->store().addMessage(kBia, kAna, "antes 2", "x");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        // The messages there at sign-in are no news, whatever window is active.
        FrmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmMain));
        tick(w);
        QCOMPARE(attention.requests().size(), 0);

        if (mailboxActive) {
            w->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w));
        }
        for (int i = 0; i < added; ++i)
            fx->store().addMessage(from, kAna, "m" + QString::number(i), "x");
        tick(w);
        QCOMPARE(attention.alerts(), alerts);
        QCOMPARE(attention.notifications(), text.isEmpty() ? 0 : 1);
        QCOMPARE(control<NewMessageAlerts>(w, "Alerts")->toolTip(),
                 count + "\n" + (turnedOff ? QString() : kAna));
        if (alerts > 0) QCOMPARE(attention.requests().first().window.data(), w);
        const korvana::AttentionRequest note = attention.lastNotification();
        if (!text.isEmpty()) {
            QCOMPARE(note.title, kBia);
            QCOMPARE(note.text, text);
        }

        // A message listed once is never news again.
        FrmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmMain));
        tick(w);
        QCOMPARE(attention.requests().size(), alerts + (text.isEmpty() ? 0 : 1));

        // A click on the notification brings the mailbox to the front.
        if (note.clicked) {
            note.clicked();
            QVERIFY(QTest::qWaitForWindowActive(w));
        }
        QCOMPARE(fx->boxes().count(), 0);
    }

    // What sign-in listed is what was there; a message stored before the first tick is news.
    void messageBeforeTheFirstTickAlerts() {
        fx->store().addMessage(kBia, kAna, "antes", "x");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        fx->store().addMessage(kBia, kAna, "logo depois", "x");
        FrmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmMain));
        tick(w);
        QCOMPARE(fx->attention().alerts(), 1);
        QCOMPARE(fx->attention().notifications(), 1);
        QCOMPARE(fx->attention().lastNotification().text, QStringLiteral("logo depois"));
    }

    // The tray's tool tip follows "Novas"; its menu opens the mailbox and logs off, after which
    // nothing alerts any more.
    void trayMenuAndLogOff() {
        AttentionRecorder& attention = fx->attention();
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        NewMessageAlerts* alerts = control<NewMessageAlerts>(w, "Alerts");
        QVERIFY(alerts->started());
        if (!QSystemTrayIcon::isSystemTrayAvailable()) QVERIFY(!alerts->trayIcon());
        tick(w);
        QCOMPARE(alerts->toolTip(), "Korvana: 0 mensagens novas\n" + kAna);
        const QImage plain = alerts->icon().pixmap(32).toImage();
        fx->store().addMessage(kBia, kAna, "Oi", "x");
        tick(w);  // the mailbox is active: no alert, but the count follows
        QCOMPARE(attention.requests().size(), 0);
        QCOMPARE(alerts->toolTip(), "Korvana: 1 mensagem nova\n" + kAna);
        QVERIFY(alerts->icon().pixmap(32).toImage() != plain);  // the badge

        FrmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmMain));
        alerts->openAction()->trigger();
        QVERIFY(QTest::qWaitForWindowActive(w));

        QCOMPARE(alerts->logOffAction()->text(), QStringLiteral("Logoff"));
        QCOMPARE(alerts->openAction()->text(), QStringLiteral("Abrir"));
        // While a read window waits modally, "Logoff" does nothing.
        QVERIFY(openRow(w, "Novas", 0, [&](TFrmLerMSG*) {
            alerts->logOffAction()->trigger();
            AppFixture::settle();
            QVERIFY(w->isVisible() && alerts->started());
            QVERIFY(!FrmMain->ClosingAllowed());
        }));
        alerts->logOffAction()->trigger();
        AppFixture::settle();
        QVERIFY(!w->isVisible());
        QVERIFY(FrmMain->ClosingAllowed());
        QVERIFY(control<QWidget>(FrmMain, "GroupBox2")->isVisible() &&
                control<QWidget>(FrmMain, "GroupBox3")->isVisible());
        QVERIFY(!alerts->started() && !alerts->trayIcon());

        fx->store().addMessage(kBia, kAna, "depois", "x");
        tick(w);
        QCOMPARE(attention.requests().size(), 0);
        alerts->openAction()->trigger();  // a signed-out mailbox stays hidden
        AppFixture::settle();
        QVERIFY(!w->isVisible());
        QCOMPARE(fx->boxes().count(), 0);
    }

    // Each tick re-reads "Envidas", "Novas" and "Recebidas", in this order.
    void tickRefreshesTheListsInOrder() {
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        // Each list shown once, so that each view holds rows to refresh.
        for (QWidget* page : {control<QWidget>(w, "Envidas"), control<QWidget>(w, "Recebidas"),
                              control<QWidget>(w, "Novas")})
            control<QTabWidget>(w, "PageControl1")->setCurrentWidget(page);
        TempStore& s = fx->store();
        s.addMessage(kBia, kAna, "nova", "a");
        s.addMessage(kBia, kAna, "lida", "b", "S");
        s.addMessage(kAna, kBia, "enviada", "c");
        QStringList order;
        for (const QString tab : {"Novas", "Envidas", "Recebidas"})
            connect(viewOf(w, tab), &korvana::TableView::rowsChanged, this,
                    [&order, tab] { order << tab; });
        tick(w);
        QCOMPARE(order, (QStringList{"Envidas", "Novas", "Recebidas"}));
    }

    // Every opening makes a new read window, showing the stored body whatever was typed into
    // the last one; the earlier one, hidden and never to be shown again, is freed.
    void eachOpeningMakesANewReadWindow() {
        fx->store().addMessage(kBia, kAna, "Oi", "corpo", "S");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        QList<QPointer<TFrmLerMSG>> seen;
        QStringList bodies;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(openRow(w, "Recebidas", 0, [&](TFrmLerMSG* r) {
                // The one before is still there while this one is made: they are distinct.
                QVERIFY(seen.isEmpty() || seen.last() != r);
                seen << r;
                bodies << control<korvana::DBMemo>(r, "TxtMSG")->text();
                QTest::keyClicks(control<korvana::DBMemo>(r, "TxtMSG"), "rabisco");
            }));
        }
        QCOMPARE(bodies, (QStringList{"corpo", "corpo", "corpo"}));
        QCOMPARE(seen.size(), 3);
        QVERIFY(!seen[0] && !seen[1] && seen[2]);
        QCOMPARE(FrmLerMSG, seen[2].data());
        QVERIFY(!seen[2]->isVisible());
    }

    void openingAMessage_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("lida");
        QTest::addColumn<bool>("byEnter");
        for (const bool byEnter : {false, true}) {
            const QString how = byEnter ? QStringLiteral(", Enter") : QString();
            QTest::addRow("Novas%s", qPrintable(how))
                << "Novas"
                << "Responder" << kBia << kAna << "N" << byEnter;
            QTest::addRow("Recebidas%s", qPrintable(how))
                << "Recebidas"
                << "Responder" << kBia << kAna << "S" << byEnter;
            QTest::addRow("Envidas%s", qPrintable(how))
                << "Envidas"
                << "Fechar" << kAna << kBia << "N" << byEnter;
        }
    }
    void openingAMessage() {
        QFETCH(QString, tab);
        QFETCH(QString, caption);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, lida);
        QFETCH(bool, byEnter);
        openByEnter = byEnter;
        TempStore& s = fx->store();
        s.addMessage(from, to, "outra", "corpo 1", lida);
        const qint64 id = s.addMessage(from, to, "Reunião", "Linha 1\nLinha 2", lida);
        const QString where = "\"ID\" = " + QString::number(id);
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        QCOMPARE(keys(viewOf(w, tab)).size(), 2);
        const bool fromNovas = tab == "Novas";
        const bool seen = openRow(w, tab, 1, [&](TFrmLerMSG* r) {
            auto* button = control<QPushButton>(r, "BdcResponder");
            auto* sender = control<korvana::DBEdit>(r, "TxtUsu");
            auto* subject = control<korvana::DBEdit>(r, "TxtAssunto");
            auto* body = control<korvana::DBMemo>(r, "TxtMSG");
            QCOMPARE(button->text(), caption);
            QCOMPARE(QApplication::focusWidget(), button);
            QCOMPARE(r->windowTitle(), QStringLiteral("Korvana - Lendo Menssagem"));
            QCOMPARE(control<korvana::TableView>(r, "TbLerMSG")->rowCount(), 1);
            QCOMPARE(sender->text(), from);
            QCOMPARE(subject->text(), QStringLiteral("Reunião"));
            QCOMPARE(body->text(), QStringLiteral("Linha 1\nLinha 2"));
            QVERIFY(!sender->isEnabled() && !subject->isEnabled());
            QVERIFY(!sender->hasFrame() && !subject->hasFrame());
            // Marked read before the window shows; ticks run while it is open.
            QCOMPARE(s.rows("TBMsg", where).value(0)["LIDA"].toString(),
                     fromNovas ? QStringLiteral("S") : lida);
            if (fromNovas) {
                QCOMPARE(keys(viewOf(w, "Novas")).size(), 2);
                tick(w);
                QCOMPARE(keys(viewOf(w, "Novas")).size(), 1);
                QCOMPARE(keys(viewOf(w, "Recebidas")), QList<qint64>{id});
            }
            // Typing in the body is allowed and never stored.
            body->setFocus();
            QTest::keyClicks(body, "rabisco");
            QVERIFY(body->text().contains("rabisco"));
            QTest::keyClick(body, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), button);
            if (caption == "Fechar") QTest::mouseClick(button, Qt::LeftButton);
        });
        QVERIFY(seen);
        QVERIFY(!FrmLerMSG->isVisible());
        QVERIFY(!FrmEnviarMSG || !FrmEnviarMSG->isVisible());
        tick(w);
        const QVariantMap row = s.rows("TBMsg", where).value(0);
        QCOMPARE(row["MSG"].toString(), QStringLiteral("Linha 1\nLinha 2"));
        QCOMPARE(row["LIDA"].toString(), fromNovas ? QStringLiteral("S") : lida);
        QCOMPARE(keys(viewOf(w, tab)).contains(id), !fromNovas);
        QCOMPARE(fx->boxes().count(), 0);
    }

    // A body of nearly 1 MiB (what a server takes) with no blank opens, shows as stored and
    // stays as stored.
    void aLongUnbrokenBodyOpensAsStored() {
        const QString body = QString((1 << 20) - 16, u'k') + QString::fromUtf8(" e fim");
        const qint64 id = fx->store().addMessage(kBia, kAna, "Longa", body, "S");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        QString shown;
        const bool seen = openRow(w, "Recebidas", 0, [&](TFrmLerMSG* r) {
            auto* memo = control<korvana::DBMemo>(r, "TxtMSG");
            shown = memo->text();
            QString visible = memo->toPlainText();
            visible.remove(QChar(0x200B));
            QCOMPARE(visible, body);
        });
        QVERIFY(seen);
        QCOMPARE(shown, body);
        QCOMPARE(fx->store().rows("TBMsg", "\"ID\" = " + QString::number(id)).value(0)["MSG"],
                 QVariant(body));
        QCOMPARE(fx->boxes().count(), 0);
    }

    // A key of 0 or below (stored by another tool) opens, is marked read and leaves "Novas"
    // like any other.
    void oddKeysOpen_data() {
        QTest::addColumn<qint64>("key");
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("negative") << qint64(-5);
    }
    void oddKeysOpen() {
        QFETCH(qint64, key);
        TempStore& s = fx->store();
        // Below it, one more of the kind, as such a tool stores them.
        for (const qint64 k : {key - 1, key})
            s.execute(QString("INSERT INTO \"TBMsg\" (\"ID\", \"Usuario\", \"PARA\", "
                              "\"ASSUNTO\", \"MSG\", \"LIDA\") VALUES (%1, '%2', '%3', '%4', "
                              "'corpo', 'N')")
                          .arg(k)
                          .arg(kBia, kAna, k == key ? "estranha" : "outra"));
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        QCOMPARE(keys(viewOf(w, "Novas")), (QList<qint64>{key - 1, key}));
        QString subject;
        QVERIFY(openRow(w, "Novas", 1, [&](TFrmLerMSG* r) {
            subject = control<korvana::DBEdit>(r, "TxtAssunto")->text();
        }));
        QCOMPARE(subject, QStringLiteral("estranha"));
        tick(w);
        QCOMPARE(keys(viewOf(w, "Novas")), QList<qint64>{key - 1});
        QCOMPARE(keys(viewOf(w, "Recebidas")), QList<qint64>{key});
        QCOMPARE(fx->boxes().count(), 0);
    }

    // The answer: a modal compose window over the read window, which goes when it goes.
    void answeringFromTheReadWindow() {
        fx->store().addMessage(kBia, kAna, "Almoço", "Vamos?", "S");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        bool composeSeen = false;
        const bool seen = openRow(w, "Recebidas", 0, [&](TFrmLerMSG* r) {
            composeSeen = whileModal<TFrmEnviarMSG>(
                [r] { QTest::mouseClick(control<QPushButton>(r, "BdcResponder"), Qt::LeftButton); },
                [&, r](TFrmEnviarMSG* c) {
                    auto* answer = control<korvana::TableView>(c, "TbEnviarMSG");
                    QCOMPARE(answer->state(), korvana::TableView::State::Insert);
                    QCOMPARE(answer->field("Usuario").asString(), kAna);
                    QCOMPARE(answer->field("PARA").asString(), kBia);
                    QCOMPARE(answer->field("ASSUNTO").asString(), QStringLiteral("Almoço"));
                    QVERIFY(control<korvana::TableView>(c, "TbLocUsu")->active());
                    QVERIFY(r->isVisible());
                    c->close();
                });
            QVERIFY(r->isModalShowing());
        });
        QVERIFY(seen);
        QVERIFY(composeSeen);
        QVERIFY(!FrmLerMSG->isVisible());
        QCOMPARE(fx->store().count("TBMsg"), 1);
        QCOMPARE(fx->boxes().count(), 0);
    }

    // Empty list: the warning only. Elsewhere than on a row: the list's current message.
    void doubleClickOffTheRows_data() {
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("where");
        QTest::newRow("empty list") << 0 << "rows";
        QTest::newRow("Enter on an empty list") << 0 << "enter";
        QTest::newRow("title row") << 2 << "title";
        QTest::newRow("below the last row") << 2 << "below";
    }
    void doubleClickOffTheRows() {
        QFETCH(int, messages);
        QFETCH(QString, where);
        QList<qint64> ids;
        for (int i = 0; i < messages; ++i)
            ids << fx->store().addMessage(kBia, kAna, "m" + QString::number(i), "x", "S");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        control<QTabWidget>(w, "PageControl1")->setCurrentWidget(control<QWidget>(w, "Recebidas"));
        korvana::DBGrid* grid = gridOf(w, "Recebidas");
        TFrmLerMSG* startup = FrmLerMSG;
        if (messages > 0)
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowCenter(grid, 1));
        QString subject;
        if (where == "enter") {
            grid->setFocus();
            QCOMPARE(QApplication::focusWidget(), grid);
        }
        const bool seen = whileReading(
            [&] {
                if (where == "enter") {
                    QTest::keyClick(grid, Qt::Key_Enter, Qt::KeypadModifier);
                } else if (where == "title") {
                    QHeaderView* header = grid->horizontalHeader();
                    QTest::mouseDClick(
                        header->viewport(), Qt::LeftButton, {},
                        QPoint(header->sectionPosition(2) + 10, header->height() / 2));
                } else {
                    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {},
                                       QPoint(20, grid->viewport()->height() - 5));
                }
            },
            [&](TFrmLerMSG* r) { subject = control<korvana::DBEdit>(r, "TxtAssunto")->text(); });
        AppFixture::settle();
        if (messages == 0) {
            QVERIFY(!seen);
            QCOMPARE(FrmLerMSG, startup);
            QCOMPARE(fx->boxes().count(), 1);
            QCOMPARE(fx->boxes().last().text, kEmpty);
            QCOMPARE(fx->boxes().last().title, QStringLiteral("Lindqor Software"));
            QCOMPARE(fx->boxes().last().icon, BoxIcon::Warning);
        } else {
            QVERIFY(seen);
            QCOMPARE(subject, QStringLiteral("m1"));
            QCOMPARE(fx->boxes().count(), 0);
        }
    }

    void ctrlDeleteAsksThenDeletes_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("ok");
        QTest::newRow("Novas, Cancel") << "Novas" << false;
        QTest::newRow("Novas, OK") << "Novas" << true;
        QTest::newRow("Recebidas, OK") << "Recebidas" << true;
        QTest::newRow("Envidas, OK") << "Envidas" << true;
    }
    void ctrlDeleteAsksThenDeletes() {
        QFETCH(QString, tab);
        QFETCH(bool, ok);
        TempStore& s = fx->store();
        const bool sent = tab == "Envidas";
        const QString lida = tab == "Recebidas" ? "S" : "N";
        const qint64 kept = s.addMessage(sent ? kAna : kBia, sent ? kBia : kAna, "fica", "", lida);
        const qint64 gone = s.addMessage(sent ? kAna : kBia, sent ? kBia : kAna, "vai", "", lida);
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        control<QTabWidget>(w, "PageControl1")->setCurrentWidget(gridOf(w, tab)->parentWidget());
        korvana::DBGrid* grid = gridOf(w, tab);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowCenter(grid, 1));
        fx->boxes().answerNext(ok ? BoxAnswer::Ok : BoxAnswer::Cancel);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(fx->boxes().count(), 1);
        const BoxRecord box = fx->boxes().last();
        QCOMPARE(box.text, QStringLiteral("Delete record?"));
        QCOMPARE(box.title, QStringLiteral("Confirm"));
        QCOMPARE(box.icon, BoxIcon::Question);
        QCOMPARE(box.buttons, korvana::BoxButtons::OkCancel);
        // Stored at once, so the other party's lists lose it too.
        const QList<qint64> expected = ok ? QList<qint64>{kept} : QList<qint64>{kept, gone};
        QList<qint64> stored;
        for (const QVariantMap& row : s.rows("TBMsg")) stored << row["ID"].toLongLong();
        QCOMPARE(stored, expected);
        QCOMPARE(keys(viewOf(w, tab)), expected);
        QCOMPARE(grid->model()->rowCount(), expected.size());
    }

    // The lists refresh while "Delete record?" is open: OK deletes the message that was
    // confirmed, or nothing once it has gone.
    void ctrlDeleteDeletesTheConfirmedMessage_data() {
        QTest::addColumn<bool>("goneMeanwhile");
        QTest::newRow("another row came first") << false;
        QTest::newRow("confirmed row gone") << true;
    }
    void ctrlDeleteDeletesTheConfirmedMessage() {
        QFETCH(bool, goneMeanwhile);
        TempStore& s = fx->store();
        const qint64 first = s.addMessage(kBia, kAna, "primeira", "");
        const qint64 second = s.addMessage(kBia, kAna, "segunda", "");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        auto* grid = gridOf(w, "Novas");
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rowCenter(grid, 1));
        QCOMPARE(viewOf(w, "Novas")->field("ID").asInteger(), second);
        const auto whileAsking = fx->boxes().whileOpen([&](const BoxRecord&) {
            if (goneMeanwhile)
                s.execute("DELETE FROM \"TBMsg\" WHERE \"ID\" = " + QString::number(second));
            else
                s.execute("DELETE FROM \"TBMsg\" WHERE \"ID\" = " + QString::number(first));
            tick(w);
        });
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        QList<qint64> stored;
        for (const QVariantMap& row : s.rows("TBMsg")) stored << row["ID"].toLongLong();
        QCOMPARE(stored, goneMeanwhile ? QList<qint64>{first} : QList<qint64>{});
    }

    // A message leaves "Novas" (another copy deletes it, the sender deletes it in "Envidas",
    // the user presses Ctrl+Delete), then another leaves it by being read: the grid shows the
    // rows and the current row its view holds at every step, and no box comes.
    void readingAfterADeletionKeepsTheGridInStep_data() {
        QTest::addColumn<QString>("deletion");  // "other copy", "Envidas", "Ctrl+Delete"
        QTest::addColumn<int>("deleted");       // row of "Novas" deleted
        QTest::addColumn<int>("opened");        // row then opened; -1: another copy reads it
        QTest::addColumn<bool>("searching");
        QTest::newRow("another copy deletes the third, the first opened")
            << "other copy" << 2 << 0 << false;
        QTest::newRow("the sender deletes the third in Envidas, the first opened")
            << "Envidas" << 2 << 0 << false;
        QTest::newRow("Ctrl+Delete on the third, the first opened")
            << "Ctrl+Delete" << 2 << 0 << false;
        QTest::newRow("Ctrl+Delete on the first, the new first opened")
            << "Ctrl+Delete" << 0 << 0 << false;
        QTest::newRow("another copy of the account reads the first after a deletion")
            << "other copy" << 2 << -1 << false;
        QTest::newRow("find bar open, another copy deletes the third, the first opened")
            << "other copy" << 2 << 0 << true;
        QTest::newRow("find bar open, Ctrl+Delete on the first, the new first opened")
            << "Ctrl+Delete" << 0 << 0 << true;
    }
    void readingAfterADeletionKeepsTheGridInStep() {
        QFETCH(QString, deletion);
        QFETCH(int, deleted);
        QFETCH(int, opened);
        QFETCH(bool, searching);
        TempStore& s = fx->store();
        // Sent to herself, the user finds her messages in "Envidas" too.
        const QString from = deletion == "Envidas" ? kAna : kBia;
        QList<qint64> ids;
        for (const char* subject : {"Primeira", "Segunda", "Terceira"})
            ids << s.addMessage(from, kAna, subject, "sobre a equipe");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        if (searching) typeSearch(w, "equipe");
        korvana::DBGrid* grid = gridOf(w, "Novas");
        auto novas = [&] {
            return control<korvana::TableView>(w, searching ? "TbBuscaNovas" : "TbNoVas");
        };
        QVERIFY2(outOfStep(grid, novas()).isEmpty(), qPrintable(outOfStep(grid, novas())));
        // What the grid shows behind any box (the delete confirmation).
        QStringList behindBoxes;
        const auto whileBox = fx->boxes().whileOpen(
            [&](const BoxRecord&) { behindBoxes << outOfStep(grid, novas()); });

        const qint64 gone = ids.takeAt(deleted);
        if (deletion == "other copy") {
            s.execute("DELETE FROM \"TBMsg\" WHERE \"ID\" = " + QString::number(gone));
        } else {
            const QString tab = deletion == "Envidas" ? "Envidas" : "Novas";
            korvana::DBGrid* list = gridOf(w, tab);
            control<QTabWidget>(w, "PageControl1")->setCurrentWidget(list->parentWidget());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCenter(list, deleted));
            QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
            QCOMPARE(fx->boxes().texts(), QStringList{"Delete record?"});
            fx->boxes().clear();
            control<QTabWidget>(w, "PageControl1")->setCurrentWidget(grid->parentWidget());
        }
        QVERIFY2(outOfStep(grid, novas()).isEmpty(), qPrintable(outOfStep(grid, novas())));
        tick(w);
        QCOMPARE(keys(novas()), ids);
        QVERIFY2(outOfStep(grid, novas()).isEmpty(), qPrintable(outOfStep(grid, novas())));

        if (opened >= 0) {
            const qint64 read = ids.takeAt(opened);
            QString subject;
            const bool seen = openRow(w, "Novas", opened, [&](TFrmLerMSG* r) {
                subject = control<korvana::DBEdit>(r, "TxtAssunto")->text();
                // The read message leaves "Novas" at the tick under the read window.
                tick(w);
                QCOMPARE(keys(novas()), ids);
                QVERIFY2(outOfStep(grid, novas()).isEmpty(), qPrintable(outOfStep(grid, novas())));
                QCOMPARE(fx->boxes().texts().join(" | "), QString());
            });
            QVERIFY(seen);
            QCOMPARE(s.rows("TBMsg", "\"ID\" = " + QString::number(read)).value(0)["ASSUNTO"],
                     QVariant(subject));
        } else {
            // The current row, read in another copy signed in as the same user.
            QCOMPARE(novas()->field("ID").asInteger(), ids.first());
            s.execute("UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"ID\" = " +
                      QString::number(ids.takeFirst()));
        }
        tick(w);
        QCOMPARE(keys(novas()), ids);
        QVERIFY2(outOfStep(grid, novas()).isEmpty(), qPrintable(outOfStep(grid, novas())));
        QCOMPARE(fx->boxes().texts().join(" | "), QString());
        behindBoxes.removeAll(QString());
        QCOMPARE(behindBoxes, QStringList{});
    }

    // A mailbox that is shown but not (yet) activated has no filters: its lists show nothing,
    // never other users' messages.
    void notActivatedMailboxShowsNothing() {
        TempStore& s = fx->store();
        s.addMessage(kBia, kAna + "x", "de outra pessoa", "");
        const qint64 mine = s.addMessage(kBia, kAna, "minha", "");
        struct BlockActivation : QObject {
            bool eventFilter(QObject* o, QEvent* e) override {
                return e->type() == QEvent::WindowActivate && qobject_cast<TFrmPrin*>(o);
            }
        } block;
        qApp->installEventFilter(&block);
        fx->signIn(kAna, kSenha);
        QTest::qWait(400);
        TFrmPrin* w = FrmPrin;
        QVERIFY(w && w->isVisible());
        QCOMPARE(gridOf(w, "Novas")->model()->rowCount(), 0);
        qApp->removeEventFilter(&block);
        QApplication::setActiveWindow(FrmMain);
        QApplication::setActiveWindow(w);
        AppFixture::settle();
        QCOMPARE(keys(viewOf(w, "Novas")), QList<qint64>{mine});
        QCOMPARE(gridOf(w, "Novas")->model()->rowCount(), 1);
    }

    void logOffThenAnotherUser() {
        TempStore& s = fx->store();
        s.addMessage(kBia, kAna, "para ana", "x");
        const qint64 toBia = s.addMessage(kAna, kBia, "para bia", "y");
        const qint64 fromBia = s.addMessage(kBia, kAna, "de bia", "z", "S");
        QPointer<TFrmPrin> first = signIn(kAna);
        QVERIFY(first);

        // A new message opens a modeless compose window with the sender set.
        QTest::mouseClick(control<QPushButton>(first, "BitBtn1"), Qt::LeftButton);
        QPointer<TFrmEnviarMSG> compose = FrmEnviarMSG;
        QVERIFY(compose && compose->isVisible());
        QVERIFY(!compose->isModalShowing());
        QCOMPARE(control<korvana::TableView>(compose, "TbEnviarMSG")->state(),
                 korvana::TableView::State::Insert);
        QCOMPARE(control<korvana::TableView>(compose, "TbEnviarMSG")->field("Usuario").asString(),
                 kAna);
        QVERIFY(control<korvana::TableView>(compose, "TbLocUsu")->active());

        QTest::mouseClick(control<QPushButton>(first, "LblLogout"), Qt::LeftButton);
        AppFixture::settle();
        QVERIFY(!compose || !compose->isVisible());
        QVERIFY(first && !first->isVisible());
        QVERIFY(!timerOf(first)->isActive());  // the hidden mailbox stops re-reading
        QVERIFY(control<QWidget>(FrmMain, "GroupBox2")->isVisible() &&
                control<QWidget>(FrmMain, "GroupBox3")->isVisible());
        QVERIFY(control<QLineEdit>(FrmMain, "TxtLogin")->text().isEmpty() &&
                control<QLineEdit>(FrmMain, "TxtSenha")->text().isEmpty());
        QVERIFY(control<QLabel>(FrmMain, "LblMSG")->text().isEmpty());
        QVERIFY(FrmMain->ClosingAllowed());
        QCOMPARE(s.count("TBMsg"), 3);

        TFrmPrin* second = signIn(kBia);
        QVERIFY(second && second != first);
        QCOMPARE(control<QLabel>(second, "LblUsu")->text(), kBia);
        QCOMPARE(keys(viewOf(second, "Novas")), QList<qint64>{toBia});
        QCOMPARE(keys(viewOf(second, "Envidas")).size(), 2);
        QVERIFY(keys(viewOf(second, "Envidas")).contains(fromBia));
        QCOMPARE(keys(viewOf(second, "Recebidas")), QList<qint64>{});
        QVERIFY(!FrmMain->ClosingAllowed());
    }

    // A mailbox opens its views over the whole table but reads none of it before its activation;
    // a signed-in mailbox reads the rows of its user's filters and nothing more.
    void mailboxesReadOnlyWhatTheyShow() {
        TempStore& s = fx->store();
        s.addMessage(kBia, kAna, "nova", "a");
        s.addMessage(kAna, kBia, "enviada", "b");
        for (int i = 0; i < 5; ++i) s.addMessage(kBia, kQuote, "de outra pessoa", "c");
        korvana::ReadMeter::reset();
        {
            TFrmPrin made(fx->session());
            for (const char* name : {"TbNoVas", "TbMSG", "TbRecebidas"}) {
                auto* v = control<korvana::TableView>(&made, name);
                QVERIFY(v->active() && !v->hasReadRows());
            }
        }
        QCOMPARE(korvana::ReadMeter::counts("TBMsg").rows, 0);
        QPointer<TFrmPrin> earlier = signIn(kAna);
        QVERIFY(earlier);
        fx->logOff();
        korvana::ReadMeter::reset();
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        // The signed-out user's mailbox, hidden for good, is freed once replaced.
        QVERIFY(!earlier);
        QCOMPARE(korvana::ReadMeter::counts("TBMsg").rows, 2);
        tick(w);  // nothing changed: nothing read
        QCOMPARE(korvana::ReadMeter::counts("TBMsg").rows, 2);
        QCOMPARE(gridOf(w, "Novas")->model()->rowCount(), 1);
    }

    // A list that is closed (a reopening that failed) is opened and read by the next tick.
    void tickOpensAClosedList() {
        const qint64 mine = fx->store().addMessage(kBia, kAna, "nova", "a");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        for (korvana::TableView* v : lists(w)) v->close();
        tick(w);
        for (korvana::TableView* v : lists(w)) QVERIFY(v->active() && v->hasReadRows());
        QCOMPARE(keys(viewOf(w, "Novas")), QList<qint64>{mine});
        QCOMPARE(gridOf(w, "Novas")->model()->rowCount(), 1);
        QCOMPARE(fx->boxes().count(), 0);
    }

    // The store cannot be reached when the mailbox is made and activated (its views fail to
    // open and read): its filters and its alerts are in place all the same, and once the store
    // is back the next tick reads every list, with the user's messages only.
    void failedActivationLeavesFiltersAndAlerts() {
        TempStore& s = fx->store();
        const qint64 fresh = s.addMessage(kBia, kAna, "nova", "a");
        const qint64 read = s.addMessage(kBia, kAna, "lida", "b", "S");
        const qint64 sent = s.addMessage(kAna, kBia, "enviada", "c");
        s.addMessage(kBia, kQuote, "de outra pessoa", "d");
        s.addMessage(kQuote, kBia, "de outra pessoa", "e");
        // Another copy of the program, whose store is away when its user signs in.
        korvana::Session session(s.path());
        QVERIFY(session.signIn(kAna, kSenha));
        // Its connection lost, and no new one taken.
        session.store().close();
        StoreOutage outage(s);
        outage.refuseConnections();
        fx->boxes().clear();
        auto* w = new TFrmPrin(session);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        AppFixture::settle();
        QVERIFY(fx->boxes().count() >= 1);
        for (const BoxRecord& box : fx->boxes().boxes()) QCOMPARE(box.icon, BoxIcon::Error);
        auto* alerts = control<NewMessageAlerts>(w, "Alerts");
        QVERIFY(alerts->started());
        QVERIFY(timerOf(w)->isActive());

        outage.back();
        fx->boxes().clear();
        tick(w);
        QCOMPARE(keys(viewOf(w, "Novas")), QList<qint64>{fresh});
        QCOMPARE(keys(viewOf(w, "Recebidas")), QList<qint64>{read});
        QCOMPARE(keys(viewOf(w, "Envidas")), QList<qint64>{sent});
        QCOMPARE(alerts->toolTip(), "Korvana: 1 mensagem nova\n" + kAna);
        QCOMPARE(fx->boxes().count(), 0);

        // The messages listed at that first read were there at sign-in; the next one alerts.
        FrmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(FrmMain));
        QCOMPARE(fx->attention().requests().size(), 0);
        s.addMessage(kBia, kAna, "depois", "x");
        // This copy's own session hears of it on a server too before its tick.
        TempStore::awaitNotice(session.store());
        tick(w);
        QCOMPARE(fx->attention().alerts(), 1);
        QCOMPARE(fx->attention().lastNotification().text, QStringLiteral("depois"));
        delete w;
    }

    // The timer goes on while the error box of a failed tick is open: once the store is back
    // the lists are current, the box still open, and no second box comes.
    void listsFollowTheStoreWhileItsErrorBoxIsOpen() {
        TempStore& s = fx->store();
        const qint64 before = s.addMessage(kBia, kAna, "antes", "x");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        auto* novas = viewOf(w, "Novas");
        QCOMPARE(keys(novas), QList<qint64>{before});
        fx->boxes().clear();
        StoreOutage outage(s);
        qint64 after = 0;
        QList<qint64> listedWhileOpen;
        int boxesWhileOpen = 0;
        const auto whileOpen = fx->boxes().whileOpen([&](const BoxRecord&) {
            if (fx->boxes().count() != 1) return;
            outage.back();
            after = s.addMessage(kBia, kAna, "depois", "y");
            // The timer's own ticks, with the box open.
            QTRY_VERIFY_WITH_TIMEOUT(keys(novas).size() == 2, 15000);
            listedWhileOpen = keys(novas);
            boxesWhileOpen = fx->boxes().count();
        });
        outage.cutOff();
        QTRY_VERIFY_WITH_TIMEOUT(fx->boxes().count() > 0 && outage.isBack(), 15000);
        AppFixture::settle();
        QCOMPARE(fx->boxes().count(), 1);
        QCOMPARE(fx->boxes().last().icon, BoxIcon::Error);
        QCOMPARE(boxesWhileOpen, 1);
        QCOMPARE(listedWhileOpen, (QList<qint64>{before, after}));
        QVERIFY(timerOf(w)->isActive());
    }

    // Each view reports its own failure; the window is made all the same.
    void missingStoreOneBoxPerView() {
        fx.reset();
        AppFixture missing(AppFixture::StoreState::Missing);
        missing.boxes().clear();
        auto* w = new TFrmPrin(missing.session());
        QCOMPARE(missing.boxes().count(), 3);
        for (const BoxRecord& box : missing.boxes().boxes()) QCOMPARE(box.icon, BoxIcon::Error);
        for (korvana::TableView* v : lists(w)) QVERIFY(!v->active());
        QVERIFY(!w->isVisible());
    }

    void closingTheMailboxEndsTheProgram() {
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        QVERIFY(!korvana::Application::instance()->terminateRequested());
        QVERIFY(w->close());
        QVERIFY(korvana::Application::instance()->terminateRequested());
        QVERIFY(!timerOf(w)->isActive());
    }

    // On a server, an account whose login the owner changes while it is signed in is told so
    // once, by the tick, and signed out: its lists could no longer be read.
    void loginChangedWhileSignedInSignsOut() {
        TempStore& s = fx->store();
        if (!s.isServer()) QSKIP("a file has no account sessions to end");
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        fx->boxes().clear();
        s.execute(QString("UPDATE \"TbCad\" SET \"login\" = 'ana.nova@x' WHERE \"login\" = '%1'")
                      .arg(kAna));
        QTRY_COMPARE_WITH_TIMEOUT((tick(w), fx->boxes().count()), 1, 5000);
        QVERIFY2(fx->boxes().boxes()[0].text.contains("O login desta conta foi mudado"),
                 qPrintable(fx->boxes().boxes()[0].text));
        QTRY_VERIFY(control<QWidget>(FrmMain, "GroupBox2")->isVisible());
        QVERIFY(!w->isVisible());
    }

    // A failing tick shows one box. While it is open further ticks add none; after OK, ticks
    // that go on failing with the same error stay quiet, the timer running. Once a tick
    // succeeds, the next failure is shown again.
    void failingTickShowsOneBoxPerTrouble() {
        TFrmPrin* w = signIn(kAna);
        QVERIFY(w);
        TempStore& s = fx->store();
        auto renameMessages = [&s](const char* from, const char* to) {
            s.execute(QString("ALTER TABLE \"%1\" RENAME TO \"%2\"").arg(from, to));
            // A server tells of changes to rows only, and only to those concerned: a message the
            // user sent, stored by another copy, makes the tick read again (execute waits until
            // the program has its notice). It lands in "Envidas", which the test leaves alone.
            if (s.isServer()) {
                s.execute(QString("INSERT INTO \"%1\" (\"Usuario\", \"PARA\", \"ASSUNTO\", "
                                  "\"MSG\", \"LIDA\") VALUES ('%2', 'eva@x', 'aviso', 'x', 'N')")
                              .arg(to, kAna));
            }
        };
        renameMessages("TBMsg", "TBMsgFora");
        fx->boxes().clear();
        const auto whileOpen = fx->boxes().whileOpen([&](const BoxRecord&) {
            if (fx->boxes().count() > 1) return;
            tick(w);
            tick(w);
        });
        tick(w);
        const QVector<BoxRecord>& boxes = fx->boxes().boxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].icon, BoxIcon::Error);
        QCOMPARE(boxes[0].title, QStringLiteral("Korvana"));
        QVERIFY(timerOf(w)->isActive());
        for (int i = 0; i < 3; ++i) tick(w);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(timerOf(w)->isActive());

        renameMessages("TBMsgFora", "TBMsg");
        const qint64 back = s.addMessage(kBia, kAna, "de volta", "x");
        tick(w);
        QCOMPARE(keys(viewOf(w, "Novas")), QList<qint64>{back});
        QCOMPARE(boxes.size(), 1);

        renameMessages("TBMsg", "TBMsgFora");
        tick(w);
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1].text, boxes[0].text);
        QVERIFY(timerOf(w)->isActive());
        renameMessages("TBMsgFora", "TBMsg");
    }
};

KORVANA_TEST_MAIN(MailboxTest)
#include "tst_mailbox.moc"
