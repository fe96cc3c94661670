#include "messaging/UntPrin.h"

#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <exception>
#include <utility>

#include "messaging/SearchBar.h"
#include "store/Filter.h"
#include "store/StoreError.h"
#include "toolkit/Application.h"
#include "toolkit/Handler.h"
#include "toolkit/MessageBox.h"

using korvana::Filter::quoted;

namespace {

const QString kTable = QStringLiteral("TBMsg");

bool accountGone(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const korvana::StoreError& e) {
        return e.kind() == korvana::StoreError::Kind::AccountGone;
    } catch (...) {
    }
    return false;
}

// A kind that names a state of the store, which lasts until it is put right: failing with it
// again is the same trouble, whatever the text adds (a lost server's detail changes from one
// attempt to the next).
bool lasting(korvana::StoreError::Kind kind) {
    using Kind = korvana::StoreError::Kind;
    switch (kind) {
        case Kind::Lost:
        case Kind::Refused:
        case Kind::Busy:
        case Kind::ReadOnly:
        case Kind::Damaged:
        case Kind::NotOurs:
        case Kind::TooNew:
        case Kind::NeedsUpgrade:
        case Kind::AccountGone:
        case Kind::Missing:
            return true;
        default:
            return false;
    }
}

korvana::TableView* namedView(korvana::Store& store, const QString& name, QObject* parent) {
    auto* view = new korvana::TableView(&store, kTable, parent);
    view->setObjectName(name);
    return view;
}

korvana::DataSource* namedSource(korvana::TableView* view, const QString& name, QObject* parent) {
    auto* source = new korvana::DataSource(view, parent);
    source->setObjectName(name);
    return source;
}

}  // namespace

TFrmPrin::TFrmPrin(korvana::Session& session, QWidget* parent)
    : korvana::Form(parent), session_(session) {
    ui_.setupUi(this);
    setFrame(korvana::FormFrame::NormalOnTop);
    centerOnScreen();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    korvana::connectHandler(Timer1, &QTimer::timeout, this, &TFrmPrin::Timer1Timer);

    // Opened over the whole table; the activation installs the user's filters. Each view
    // reports its own failure and the window is created all the same.
    TbNoVas = namedView(session_.store(), QStringLiteral("TbNoVas"), this);
    TbMSG = namedView(session_.store(), QStringLiteral("TbMSG"), this);
    TbRecebidas = namedView(session_.store(), QStringLiteral("TbRecebidas"), this);
    DsNoVas = namedSource(TbNoVas, QStringLiteral("DsNoVas"), this);
    DsMSG = namedSource(TbMSG, QStringLiteral("DsMSG"), this);
    DsRecebidas = namedSource(TbRecebidas, QStringLiteral("DsRecebidas"), this);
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
    Alerts->setObjectName(QStringLiteral("Alerts"));

    const QString data = QStringLiteral("DATA"), usuario = QStringLiteral("Usuario"),
                  para = QStringLiteral("PARA"), assunto = QStringLiteral("ASSUNTO");
    ui_.DBGNovas->bind(DsNoVas);
    ui_.DBGNovas->addColumn(data, QStringLiteral("Data"));
    ui_.DBGNovas->addColumn(usuario, QStringLiteral("Remetente"), 158);
    ui_.DBGNovas->addColumn(assunto, QStringLiteral("Assunto"), 387);
    ui_.DBGEnviadas->bind(DsMSG);
    ui_.DBGEnviadas->addColumn(data, QStringLiteral("Data"));
    ui_.DBGEnviadas->addColumn(para, QStringLiteral("Para"), 158, false);
    ui_.DBGEnviadas->addColumn(assunto, QStringLiteral("Assunto"), 387);
    ui_.DBGRecebidas->bind(DsRecebidas);
    ui_.DBGRecebidas->addColumn(data, QStringLiteral("Data"));
    ui_.DBGRecebidas->addColumn(usuario, QStringLiteral("Remetente"), 158);
    ui_.DBGRecebidas->addColumn(assunto, QStringLiteral("Assunto"), 387);

    korvana::connectHandler(ui_.BitBtn1, &QPushButton::clicked, this, &TFrmPrin::BitBtn1Click);
    korvana::connectHandler(ui_.LblLogout, &QPushButton::clicked, this, &TFrmPrin::LblLogoutClick);
    korvana::connectHandler(ui_.DBGNovas, &korvana::DBGrid::doubleClicked, this,
                            &TFrmPrin::DBGNovasDblClick);
    korvana::connectHandler(ui_.DBGRecebidas, &korvana::DBGrid::doubleClicked, this,
                            &TFrmPrin::DBGRecebidasDblClick);
    korvana::connectHandler(ui_.DBGEnviadas, &korvana::DBGrid::doubleClicked, this,
                            &TFrmPrin::DBGEnviadasDblClick);

    search_ = new SearchBar(
        session_.store(), {ui_.PnlBusca, ui_.EdtBusca, ui_.LblBusca, ui_.BtnFecharBusca}, lists(),
        {QStringLiteral("TbBuscaMSG"), QStringLiteral("TbBuscaNovas"),
         QStringLiteral("TbBuscaRecebidas")},
        shown, [this] { return indexOf(currentList()); }, this);
    search_->closeOnEscapeIn({ui_.DBGNovas, ui_.DBGEnviadas, ui_.DBGRecebidas});
    connect(search_, &SearchBar::searchingChanged, this, &TFrmPrin::bindGrids);
    connect(search_, &SearchBar::changed, this, [this] { listsChanged_ = true; });
    connect(search_, &SearchBar::listAsked, this, [this] { currentGrid()->setFocus(); });
    korvana::connectHandler(search_, &SearchBar::openAsked, this, [this] {
        const List list = currentList();
        korvana::TableView* view = shownView(list);
        // With nothing found the bar's line has said so already.
        if (view->rowCount() > 0) openMessage(view, list);
    });
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setObjectName(QStringLiteral("AtalhoBusca"));
    korvana::connectHandler(find, &QShortcut::activated, this, &TFrmPrin::OpenSearch);
    connect(ui_.PageControl1, &QTabWidget::currentChanged, search_, &SearchBar::shownChanged);

    ui_.PageControl1->setCurrentWidget(ui_.Novas);
    // The row of tabs has the focus when the window opens.
    ui_.PageControl1->tabBar()->setFocus();

    if (session_.signedIn()) SetUser(session_.login());
}

TFrmPrin::~TFrmPrin() = default;

void TFrmPrin::SetUser(const QString& login) {
    ui_.LblUsu->setText(login);
    UsuLogado = login;
    setWindowTitle(QStringLiteral("Korvana - B E M  V I N D O ..:: ") + ui_.LblUsu->text() +
                   QStringLiteral(" ::.."));
}

QString TFrmPrin::Login() const { return ui_.LblUsu->text(); }

void TFrmPrin::FormShow() { emit shown(); }

void TFrmPrin::FormActivate() {
    // First of all: the login window may no longer close.
    emit activated();
    if (!Timer1->isActive()) Timer1->start();
    ui_.LblUsu->setText(UsuLogado);
    // The filters, the alerts and the timer come where nothing can fail (installing a filter on
    // a view that has not read its rows reads nothing): the lists read below may fail, and a
    // tick opens and reads a list with whatever filter it holds.
    TbMSG->setFiltered(true);
    TbNoVas->setFiltered(true);
    TbRecebidas->setFiltered(true);
    const QString login = ui_.LblUsu->text();
    TbNoVas->setFilter(QStringLiteral("Para=") + quoted(login) + QStringLiteral("And Lida=") +
                       quoted(QStringLiteral("N")));
    TbMSG->setFilter(QStringLiteral("Usuario=") + quoted(login));
    TbRecebidas->setFilter(QStringLiteral("Para=") + quoted(login) + QStringLiteral("And Lida=") +
                           quoted(QStringLiteral("S")));
    // With the user's filters in place each list is opened (a view whose opening failed when
    // the window was made) and reads its rows (nothing when already read), on its own.
    const std::exception_ptr failure = eachList([](korvana::TableView* list) {
        if (!list->active()) list->open();
        list->fetch();
    });
    // A list not read yet gives the alerts the messages there at sign-in at its first read.
    Alerts->start(login);
    if (failure) std::rethrow_exception(failure);
}

std::exception_ptr TFrmPrin::eachList(const std::function<void(korvana::TableView*)>& step) {
    std::exception_ptr first;
    for (korvana::TableView* list : lists()) {
        try {
            step(list);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    return first;
}

void TFrmPrin::ReopenLists() {
    for (korvana::TableView* list : lists()) list->close();
    const std::exception_ptr failure = eachList([](korvana::TableView* list) {
        list->open();
        list->fetch();
    });
    repaint();
    if (failure) std::rethrow_exception(failure);
}

void TFrmPrin::Timer1Timer() {
    // A mailbox whose user signed out follows nothing: on a server its session may no longer
    // read those lists at all.
    if (!session_.signedIn()) return;
    std::exception_ptr failure;
    // One look at the store's changes, and one state of it, for every list: a message marked
    // read meanwhile is never in "Novas" and "Recebidas" at once.
    session_.store().readTogether([&] {
        // A list that a failed opening or reopening left closed is opened again here.
        failure = eachList([](korvana::TableView* list) {
            if (!list->active()) list->open();
            list->refresh();
        });
        const std::exception_ptr found = search_->refresh();
        if (!failure) failure = found;
    });
    Alerts->look();
    // Repainting a window whose lists did not change shows nothing new; done every second it
    // would be most of what an idle copy costs.
    emit listsRefreshed(std::exchange(listsChanged_, false));
    if (failure)
        reportTickFailure(failure);
    else
        tickFailureShown_.reset();
}

void TFrmPrin::reportTickFailure(std::exception_ptr failure) {
    // One box for a trouble that lasts: once told, ticks failing with the same trouble stay
    // quiet (a damaged store fails every second) until a tick succeeds. A server's outage is
    // told by its first failure, wherever that was; the ones after it say nothing new.
    const std::optional<QString> text = korvana::errorText(failure);
    if (!text) return;
    TickFailure now{std::nullopt, *text, false};
    try {
        std::rethrow_exception(failure);
    } catch (const korvana::StoreError& e) {
        now = {e.kind(), *text, e.outageGoesOn()};
    } catch (...) {
    }
    if (now.outageGoesOn) return;
    if (tickFailureShown_ && tickFailureShown_->kind == now.kind &&
        (tickFailureShown_->text == now.text || (now.kind && lasting(*now.kind))))
        return;
    // While a tick's box waits or is open (or any other error box), the ticks go on trying
    // quietly, so the lists are current as soon as the store answers again, box or not.
    if (tickBoxPending_ || korvana::MessageBox::isShowingError()) return;
    tickBoxPending_ = true;
    tickFailureShown_ = now;
    // Shown from an event of its own once the tick has returned: Qt fires no timer again while
    // its handler waits, so a box opened inside the tick would hold the ticks back until OK.
    QPointer<TFrmPrin> self(this);
    QTimer::singleShot(0, this, [self, failure] {
        korvana::guard([&] { std::rethrow_exception(failure); });
        if (!self) return;
        self->tickBoxPending_ = false;
        // An account that is no longer there (removed, or its login changed) is signed out
        // once told: its lists can no longer be read.
        if (accountGone(failure)) korvana::guard([&] { self->LblLogoutClick(); });
    });
}

void TFrmPrin::FormClose(korvana::CloseAction&) {
    korvana::Application::instance()->terminate();
    Timer1->stop();
    Alerts->stop();
}

void TFrmPrin::BitBtn1Click() { emit composeAsked(); }

void TFrmPrin::LblLogoutClick() { emit logOffAsked(); }

void TFrmPrin::HideSignedOut() {
    hide();
    // The hidden mailbox is never shown again; its ticks would go on re-reading the signed-out
    // user's lists every second for nothing.
    Timer1->stop();
    Alerts->stop();
}

void TFrmPrin::DBGNovasDblClick() { openMessage(shownView(List::Novas), List::Novas); }

void TFrmPrin::DBGRecebidasDblClick() { openMessage(shownView(List::Recebidas), List::Recebidas); }

void TFrmPrin::DBGEnviadasDblClick() { openMessage(shownView(List::Envidas), List::Envidas); }

int TFrmPrin::indexOf(List list) {
    switch (list) {
        case List::Envidas:
            return 0;
        case List::Novas:
            return 1;
        case List::Recebidas:
            break;
    }
    return 2;
}

korvana::TableView* TFrmPrin::shownView(List list) const {
    const int index = indexOf(list);
    return search_->searching() ? search_->found(index) : lists()[index];
}

TFrmPrin::List TFrmPrin::currentList() const {
    QWidget* tab = ui_.PageControl1->currentWidget();
    if (tab == ui_.Envidas) return List::Envidas;
    if (tab == ui_.Recebidas) return List::Recebidas;
    return List::Novas;
}

void TFrmPrin::OpenSearch() { search_->open(); }

void TFrmPrin::CloseSearch() { search_->close(); }

bool TFrmPrin::Searching() const { return search_->searching(); }

korvana::DBGrid* TFrmPrin::currentGrid() const {
    switch (currentList()) {
        case List::Novas:
            return ui_.DBGNovas;
        case List::Recebidas:
            return ui_.DBGRecebidas;
        case List::Envidas:
            break;
    }
    return ui_.DBGEnviadas;
}

void TFrmPrin::bindGrids() {
    const bool found = search_->searching();
    ui_.DBGEnviadas->bind(found ? search_->source(indexOf(List::Envidas)) : DsMSG);
    ui_.DBGNovas->bind(found ? search_->source(indexOf(List::Novas)) : DsNoVas);
    ui_.DBGRecebidas->bind(found ? search_->source(indexOf(List::Recebidas)) : DsRecebidas);
    listsChanged_ = true;
}

void TFrmPrin::openMessage(korvana::TableView* view, List list) {
    // No current row, rather than the key's value: a key of 0 or below (a row another tool
    // stored) opens like any other.
    if (view->currentRow() < 0) {
        korvana::MessageBox::warning(
            QStringLiteral("Não há menssagens ou você nao clicou em uma delas !!"));
        return;
    }
    emit messageChosen(view->field(QStringLiteral("ID")).asInteger(), list);
}

void TFrmPrin::MarkOpened(List list) {
    if (list != List::Novas) return;
    korvana::TableView* view = shownView(list);
    view->edit();
    view->field(QStringLiteral("LIDA")).setAsString(QStringLiteral("S"));
    view->post();
}
