#include "messaging/UntPrin.h"

#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <exception>
#include <utility>

#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "store/Filter.h"
#include "store/SearchWords.h"
#include "store/StoreError.h"
#include "toolkit/Application.h"
#include "toolkit/Handler.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Windows.h"

TFrmPrin* FrmPrin = nullptr;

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
    TbBuscaNovas = namedView(session_.store(), QStringLiteral("TbBuscaNovas"), this);
    TbBuscaMSG = namedView(session_.store(), QStringLiteral("TbBuscaMSG"), this);
    TbBuscaRecebidas = namedView(session_.store(), QStringLiteral("TbBuscaRecebidas"), this);
    DsBuscaNovas = namedSource(TbBuscaNovas, QStringLiteral("DsBuscaNovas"), this);
    DsBuscaMSG = namedSource(TbBuscaMSG, QStringLiteral("DsBuscaMSG"), this);
    DsBuscaRecebidas = namedSource(TbBuscaRecebidas, QStringLiteral("DsBuscaRecebidas"), this);
    // A list reads the columns it shows; the body is read for the one message opened.
    const QStringList shown{"ID", "DATA", "Usuario", "PARA", "ASSUNTO", "LIDA"};
    for (korvana::TableView* list : foundLists()) {
        list->setReadColumns(shown);
        connect(list, &korvana::TableView::rowsChanged, this, [this] {
            listsChanged_ = true;
            showSearchResult();
        });
        connect(list, &korvana::TableView::currentChanged, this, [this] { listsChanged_ = true; });
    }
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

    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setObjectName(QStringLiteral("AtalhoBusca"));
    korvana::connectHandler(find, &QShortcut::activated, this, &TFrmPrin::OpenSearch);
    korvana::connectHandler(ui_.BtnFecharBusca, &QToolButton::clicked, this,
                            &TFrmPrin::CloseSearch);
    korvana::connectHandler(ui_.EdtBusca, &QLineEdit::textChanged, this, &TFrmPrin::applySearch);
    ui_.EdtBusca->setMaxLength(korvana::SearchWords::kMaxTypedLength);
    ui_.EdtBusca->installEventFilter(this);
    connect(ui_.PageControl1, &QTabWidget::currentChanged, this, [this] { readShownSearch(); });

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

void TFrmPrin::FormShow() {
    if (FrmMain) FrmMain->HideSignInPanel();
}

void TFrmPrin::FormActivate() {
    if (FrmMain) FrmMain->AllowClosing(false);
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
    return eachOf(lists(), step);
}

std::exception_ptr TFrmPrin::eachOf(const QList<korvana::TableView*>& views,
                                    const std::function<void(korvana::TableView*)>& step) {
    std::exception_ptr first;
    for (korvana::TableView* list : views) {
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
        // The narrowed lists read so far follow the store as the lists do (one whose search
        // failed stays closed until something else is typed).
        if (searching_) {
            const std::exception_ptr found = eachOf(foundLists(), [](korvana::TableView* list) {
                if (list->active() && list->hasReadRows()) list->refresh();
            });
            if (!failure) failure = found;
        }
    });
    Alerts->look();
    // Repainting a window whose lists did not change shows nothing new; done every second it
    // would be most of what an idle copy costs.
    const bool changed = std::exchange(listsChanged_, false);
    if (FrmPrin && FrmPrin != this)
        FrmPrin->repaint();
    else
        Q_UNUSED(changed);  // the grids repaint the rows that changed
    if (failure)
        reportTickFailure(failure);
    else
        tickFailureShown_.reset();
}

void TFrmPrin::reportTickFailure(std::exception_ptr failure) {
    // One box for a trouble that lasts: once told, ticks failing with the same text stay quiet
    // (a damaged store fails every second) until a tick succeeds.
    const std::optional<QString> text = korvana::errorText(failure);
    if (!text || text == tickFailureShown_) return;
    // While a tick's box waits or is open (or any other error box), the ticks go on trying
    // quietly, so the lists are current as soon as the store answers again, box or not.
    if (tickBoxPending_ || korvana::MessageBox::isShowingError()) return;
    tickBoxPending_ = true;
    tickFailureShown_ = text;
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

void TFrmPrin::BitBtn1Click() { TFrmEnviarMSG::Open(session_, Login())->show(); }

void TFrmPrin::LblLogoutClick() {
    TFrmEnviarMSG::CloseAll();
    TFrmPrin* current = FrmPrin ? FrmPrin : this;
    current->hide();
    // The hidden mailbox is never shown again; its ticks would go on re-reading the signed-out
    // user's lists every second for nothing.
    current->Timer1->stop();
    current->Alerts->stop();
    if (FrmMain) FrmMain->RestoreSignInPanel();
}

void TFrmPrin::DBGNovasDblClick() { openMessage(shownView(List::Novas), List::Novas); }

void TFrmPrin::DBGRecebidasDblClick() { openMessage(shownView(List::Recebidas), List::Recebidas); }

void TFrmPrin::DBGEnviadasDblClick() { openMessage(shownView(List::Envidas), List::Envidas); }

korvana::TableView* TFrmPrin::shownView(List list) const {
    switch (list) {
        case List::Novas:
            return searching_ ? TbBuscaNovas : TbNoVas;
        case List::Recebidas:
            return searching_ ? TbBuscaRecebidas : TbRecebidas;
        case List::Envidas:
            break;
    }
    return searching_ ? TbBuscaMSG : TbMSG;
}

TFrmPrin::List TFrmPrin::currentList() const {
    QWidget* tab = ui_.PageControl1->currentWidget();
    if (tab == ui_.Envidas) return List::Envidas;
    if (tab == ui_.Recebidas) return List::Recebidas;
    return List::Novas;
}

void TFrmPrin::OpenSearch() {
    ui_.PnlBusca->show();
    ui_.EdtBusca->setFocus(Qt::ShortcutFocusReason);
    ui_.EdtBusca->selectAll();
    showSearchResult();
}

void TFrmPrin::CloseSearch() {
    ui_.PnlBusca->hide();
    {
        const QSignalBlocker quiet(ui_.EdtBusca);
        ui_.EdtBusca->clear();
    }
    searchFailure_.clear();
    bindGrids(false);
    // Nothing narrowed is kept or followed while the bar is closed.
    for (korvana::TableView* list : foundLists()) list->close();
    ui_.LblBusca->clear();
    currentGrid()->setFocus();
}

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

void TFrmPrin::applySearch() {
    const QString typed = ui_.EdtBusca->text();
    searchFailure_.clear();
    if (korvana::SearchWords::split(typed).isEmpty()) {
        bindGrids(false);
        showSearchResult();
        return;
    }
    const QList<korvana::TableView*> mine = lists(), found = foundLists();
    for (int i = 0; i < found.size(); ++i) {
        korvana::TableView* list = found[i];
        try {
            // The user's own list, as the activation filtered it, narrowed. Closed first, so
            // that each key typed reads the current tab's list alone; another tab's is read
            // when it is shown.
            list->close();
            list->setFilter(mine[i]->filter());
            list->setFiltered(true);
            list->setSearch(typed);
            list->open();
        } catch (const korvana::StoreError& e) {
            // Told in the bar's line: a box at every key typed would be in the way.
            if (searchFailure_.isEmpty()) searchFailure_ = e.text();
            list->close();
        }
    }
    bindGrids(true);
    readShownSearch();
}

void TFrmPrin::readShownSearch() {
    if (searching_) {
        korvana::TableView* list = shownView(currentList());
        try {
            if (list->active()) list->fetch();
        } catch (const korvana::StoreError& e) {
            if (searchFailure_.isEmpty()) searchFailure_ = e.text();
        }
    }
    showSearchResult();
}

void TFrmPrin::bindGrids(bool found) {
    if (found == searching_) return;
    searching_ = found;
    ui_.DBGNovas->bind(found ? DsBuscaNovas : DsNoVas);
    ui_.DBGEnviadas->bind(found ? DsBuscaMSG : DsMSG);
    ui_.DBGRecebidas->bind(found ? DsBuscaRecebidas : DsRecebidas);
    listsChanged_ = true;
}

void TFrmPrin::showSearchResult() {
    if (!ui_.PnlBusca->isVisible()) return;
    QString text;
    if (!searchFailure_.isEmpty()) {
        text = searchFailure_;
    } else if (searching_) {
        const int found = shownView(currentList())->rowCount();
        text = found == 0   ? QStringLiteral("Nenhuma mensagem encontrada")
               : found == 1 ? QStringLiteral("1 mensagem encontrada")
                            : QStringLiteral("%1 mensagens encontradas").arg(found);
    }
    ui_.LblBusca->setText(text);
    ui_.LblBusca->setToolTip(text);
}

bool TFrmPrin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_.EdtBusca && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~Qt::KeypadModifier)
            return korvana::Form::eventFilter(watched, event);
        switch (key->key()) {
            case Qt::Key_Escape:
                korvana::guard([this] { CloseSearch(); });
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter: {
                // The current message of what was found opens, as from the list; with nothing
                // found the bar's line has said so already.
                const List list = currentList();
                korvana::TableView* view = shownView(list);
                if (view->rowCount() > 0)
                    korvana::guard([this, view, list] { openMessage(view, list); });
                return true;
            }
            case Qt::Key_Down:
                // On into the list, to choose another message.
                currentGrid()->setFocus();
                return true;
            default:
                break;
        }
    }
    return korvana::Form::eventFilter(watched, event);
}

void TFrmPrin::openMessage(korvana::TableView* view, List list) {
    // No current row, rather than the key's value: a key of 0 or below (a row another tool
    // stored) opens like any other.
    if (view->currentRow() < 0) {
        korvana::MessageBox::warning(
            QStringLiteral("Não há menssagens ou você nao clicou em uma delas !!"));
        return;
    }
    const qint64 id = view->field(QStringLiteral("ID")).asInteger();
    TFrmLerMSG* reader = korvana::Windows::open(FrmLerMSG, session_);
    reader->OpenMessage(id);
    if (list == List::Novas) {
        view->edit();
        view->field(QStringLiteral("LIDA")).setAsString(QStringLiteral("S"));
        view->post();
    }
    reader->SetButtonCaption(list == List::Envidas ? QStringLiteral("Fechar")
                                                   : QStringLiteral("Responder"));
    reader->showModal();
}
