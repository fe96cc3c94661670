#include "messaging/UntPrin.h"

#include <exception>
#include <utility>

#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "store/Filter.h"
#include "toolkit/Application.h"
#include "toolkit/Handler.h"
#include "toolkit/MessageBox.h"

TFrmPrin* FrmPrin = nullptr;

using korvana::Filter::quoted;

namespace {

const QString kTable = QStringLiteral("TBMsg");

}  // namespace

TFrmPrin::TFrmPrin(QWidget* parent) : korvana::Form(parent) {
    setupUi(this);
    setFrame(korvana::FormFrame::NormalOnTop);
    centerOnScreen();

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    korvana::connectHandler(Timer1, &QTimer::timeout, this, &TFrmPrin::Timer1Timer);

    // Opened over the whole table; the activation installs the user's filters. Each view
    // reports its own failure and the window is created all the same.
    korvana::Store* conect = FrmMain ? FrmMain->Conect : nullptr;
    TbNoVas = new korvana::TableView(conect, kTable, this);
    TbMSG = new korvana::TableView(conect, kTable, this);
    TbRecebidas = new korvana::TableView(conect, kTable, this);
    DsNoVas = new korvana::DataSource(TbNoVas, this);
    DsMSG = new korvana::DataSource(TbMSG, this);
    DsRecebidas = new korvana::DataSource(TbRecebidas, this);
    // A list reads the columns it shows; the body is read for the one message opened.
    const QStringList shown{"ID", "DATA", "Usuario", "PARA", "ASSUNTO", "LIDA"};
    for (korvana::TableView* list : lists()) {
        list->setReadColumns(shown);
        connect(list, &korvana::TableView::rowsChanged, this, [this] { listsChanged_ = true; });
        connect(list, &korvana::TableView::currentChanged, this, [this] { listsChanged_ = true; });
    }
    korvana::guard([this] { TbNoVas->open(); });
    korvana::guard([this] { TbMSG->open(); });
    korvana::guard([this] { TbRecebidas->open(); });
    Alerts = new NewMessageAlerts(this, TbNoVas, [this] { LblLogoutClick(); });

    const QString data = QStringLiteral("DATA"), usuario = QStringLiteral("Usuario"),
                  para = QStringLiteral("PARA"), assunto = QStringLiteral("ASSUNTO");
    DBGNovas->bind(DsNoVas);
    DBGNovas->addColumn(data, QStringLiteral("Data"));
    DBGNovas->addColumn(usuario, QStringLiteral("Remetente"), 158);
    DBGNovas->addColumn(assunto, QStringLiteral("Assunto"), 387);
    DBGEnviadas->bind(DsMSG);
    DBGEnviadas->addColumn(data, QStringLiteral("Data"));
    DBGEnviadas->addColumn(para, QStringLiteral("Para"), 158, false);
    DBGEnviadas->addColumn(assunto, QStringLiteral("Assunto"), 387);
    DBGRecebidas->bind(DsRecebidas);
    DBGRecebidas->addColumn(data, QStringLiteral("Data"));
    DBGRecebidas->addColumn(usuario, QStringLiteral("Remetente"), 158);
    DBGRecebidas->addColumn(assunto, QStringLiteral("Assunto"), 387);

    korvana::connectHandler(BitBtn1, &QPushButton::clicked, this, &TFrmPrin::BitBtn1Click);
    korvana::connectHandler(LblLogout, &QPushButton::clicked, this, &TFrmPrin::LblLogoutClick);
    korvana::connectHandler(DBGNovas, &korvana::DBGrid::doubleClicked, this,
                            &TFrmPrin::DBGNovasDblClick);
    korvana::connectHandler(DBGRecebidas, &korvana::DBGrid::doubleClicked, this,
                            &TFrmPrin::DBGRecebidasDblClick);
    korvana::connectHandler(DBGEnviadas, &korvana::DBGrid::doubleClicked, this,
                            &TFrmPrin::DBGEnviadasDblClick);

    PageControl1->setCurrentWidget(Novas);
    // The row of tabs has the focus when the window opens.
    PageControl1->tabBar()->setFocus();
}

TFrmPrin::~TFrmPrin() = default;

void TFrmPrin::SetUser(const QString& login) {
    LblUsu->setText(login);
    UsuLogado = login;
    setWindowTitle(QStringLiteral("Korvana - B E M  V I N D O ..:: ") + LblUsu->text() +
                   QStringLiteral(" ::.."));
}

QString TFrmPrin::Login() const { return LblUsu->text(); }

void TFrmPrin::FormShow() { FrmMain->HideSignInPanel(); }

void TFrmPrin::FormActivate() {
    FrmMain->AllowClosing(false);
    if (!Timer1->isActive()) Timer1->start();
    LblUsu->setText(UsuLogado);
    // The filters come before anything that can fail: the timer already runs, and a tick opens
    // and reads a closed list with whatever filter it holds.
    TbMSG->setFiltered(true);
    TbNoVas->setFiltered(true);
    TbRecebidas->setFiltered(true);
    const QString login = LblUsu->text();
    TbNoVas->setFilter(QStringLiteral("Para=") + quoted(login) + QStringLiteral("And Lida=") +
                       quoted(QStringLiteral("N")));
    TbMSG->setFilter(QStringLiteral("Usuario=") + quoted(login));
    TbRecebidas->setFilter(QStringLiteral("Para=") + quoted(login) + QStringLiteral("And Lida=") +
                           quoted(QStringLiteral("S")));
    TbMSG->open();
    TbNoVas->open();
    // With the user's filters in place the lists read their rows (nothing when already read).
    for (korvana::TableView* list : lists()) list->fetch();
    Alerts->start(login);
}

void TFrmPrin::ReopenLists() {
    for (korvana::TableView* list : lists()) list->close();
    std::exception_ptr first;
    for (korvana::TableView* list : lists()) {
        try {
            list->open();
            list->fetch();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    repaint();
    if (first) std::rethrow_exception(first);
}

void TFrmPrin::Timer1Timer() {
    // While the error box of a failed tick is still open, further ticks would only stack more
    // boxes of the same error on top of it.
    if (korvana::MessageBox::isShowingError()) return;
    for (korvana::TableView* list : lists()) {
        // A list that a failed reopening left closed is opened again here.
        if (!list->active()) list->open();
        list->refresh();
    }
    Alerts->look();
    // Repainting a window whose lists did not change shows nothing new; done every second it
    // would be most of what an idle copy costs.
    const bool changed = std::exchange(listsChanged_, false);
    if (FrmPrin && (changed || FrmPrin != this)) FrmPrin->repaint();
}

void TFrmPrin::FormClose(korvana::CloseAction&) {
    korvana::Application::instance()->terminate();
    Timer1->stop();
    Alerts->stop();
}

void TFrmPrin::BitBtn1Click() { TFrmEnviarMSG::Open(Login())->show(); }

void TFrmPrin::LblLogoutClick() {
    TFrmEnviarMSG::CloseAll();
    FrmPrin->hide();
    // The hidden mailbox is never shown again; its ticks would go on re-reading the signed-out
    // user's lists every second for nothing.
    FrmPrin->Timer1->stop();
    FrmPrin->Alerts->stop();
    FrmMain->RestoreSignInPanel();
}

void TFrmPrin::DBGNovasDblClick() { openMessage(TbNoVas, List::Novas); }

void TFrmPrin::DBGRecebidasDblClick() { openMessage(TbRecebidas, List::Recebidas); }

void TFrmPrin::DBGEnviadasDblClick() { openMessage(TbMSG, List::Envidas); }

void TFrmPrin::openMessage(korvana::TableView* view, List list) {
    const qint64 id = view->field(QStringLiteral("ID")).asInteger();
    if (id <= 0) {
        korvana::MessageBox::warning(
            QStringLiteral("Não há menssagens ou você nao clicou em uma delas !!"));
        return;
    }
    korvana::Form::releaseReplaced(FrmLerMSG);
    FrmLerMSG = new TFrmLerMSG();
    FrmLerMSG->OpenMessage(id);
    if (list == List::Novas) {
        TbNoVas->edit();
        TbNoVas->field(QStringLiteral("LIDA")).setAsString(QStringLiteral("S"));
        TbNoVas->post();
    }
    FrmLerMSG->SetButtonCaption(list == List::Envidas ? QStringLiteral("Fechar")
                                                      : QStringLiteral("Responder"));
    FrmLerMSG->showModal();
}
