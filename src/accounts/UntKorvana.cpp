#include "accounts/UntKorvana.h"

#include <QApplication>
#include <QMouseEvent>
#include <functional>

#include "accounts/EnterMovesOn.h"
#include "accounts/UntCadUsu.h"
#include "messaging/UntPrin.h"
#include "store/StoreError.h"
#include "toolkit/Abort.h"
#include "toolkit/Application.h"
#include "toolkit/Handler.h"
#include "toolkit/LowerCase.h"
#include "toolkit/Settings.h"

TFrmMain* FrmMain = nullptr;

namespace {

constexpr int bannerInterval = 40;

// Turns a left click on a label into a call of its handler.
class LabelClick : public QObject {
public:
    LabelClick(QWidget* label, std::function<void()> handler)
        : QObject(label), handler_(std::move(handler)) {
        label->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            auto* label = static_cast<QWidget*>(watched);
            if (mouse->button() == Qt::LeftButton &&
                label->rect().contains(mouse->position().toPoint())) {
                korvana::guard(handler_);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> handler_;
};

}  // namespace

TFrmMain::TFrmMain(QWidget* parent) : korvana::Form(parent) {
    setupUi(this);
    setFrame(korvana::FormFrame::Normal);
    Label5->setText(Label5->text() + korvana::Settings::exampleLogin());

    Conect = korvana::Store::forSetting(korvana::Settings::storeConnection()).release();
    // A store that cannot be opened is reported; the window is made all the same.
    korvana::guard([this] { Conect->open(); });
    TbUsu = new korvana::TableView(Conect, QStringLiteral("TbCad"), this);
    // The logins only: a server lets nothing else of the accounts be read before a sign-in.
    TbUsu->setReadColumns({QStringLiteral("login")});
    DsUsu = new korvana::DataSource(TbUsu, this);

    TempoCor = new korvana::Timer(this);
    TempoCor->setInterval(bannerInterval);
    Timer1 = new korvana::Timer(this);
    Timer1->setInterval(bannerInterval);
    korvana::connectHandler(TempoCor, &korvana::Timer::timeout, this, &TFrmMain::TempoCorTimer);
    korvana::connectHandler(Timer1, &korvana::Timer::timeout, this, &TFrmMain::Timer1Timer);

    korvana::connectHandler(BdcAcessar, &QPushButton::clicked, this, &TFrmMain::BdcAcessarClick);
    new LabelClick(Label4, [this] { Label4Click(); });
    TxtLogin->setValidator(new korvana::LowerCase(TxtLogin));
    korvana::EnterMovesOn::install(TxtLogin);
    korvana::EnterMovesOn::install(TxtSenha);

    TempoCor->start();
    TxtLogin->setFocus();
}

TFrmMain::~TFrmMain() {
    // The views go before the connection they run over.
    delete DsUsu;
    delete TbUsu;
    delete Conect;
}

void TFrmMain::FormShow() {
    // Enabling a running timer leaves it as it is.
    if (!TempoCor->isActive()) TempoCor->start();
    PodeFechar = true;
}

void TFrmMain::HideSignInPanel() {
    GroupBox2->hide();
    GroupBox3->hide();
    ClearStatusLine();
}

void TFrmMain::RestoreSignInPanel() {
    Conect->signOut();
    GroupBox2->show();
    GroupBox3->show();
    ClearStatusLine();
    TxtLogin->clear();
    TxtSenha->clear();
    AllowClosing(true);
}

void TFrmMain::ClearStatusLine() { LblMSG->clear(); }

void TFrmMain::RefreshAccounts() {
    // A failing refresh shows its error; the window is repainted all the same.
    korvana::guard([this] {
        if (TbUsu->active()) TbUsu->refresh();
    });
    repaint();
}

void TFrmMain::ReopenAccounts() {
    TbUsu->close();
    TbUsu->open();
}

void TFrmMain::FormActivate() {
    if (!TbUsu->active()) TbUsu->open();
    TbUsu->refresh();
}

void TFrmMain::FormCloseQuery(bool& canClose) {
    Q_UNUSED(canClose);
    // A signed-in user must log off first.
    if (!PodeFechar) korvana::abortSilently();
    korvana::Application::instance()->terminate();
}

void TFrmMain::Label4Click() {
    FrmCadUsu = new TFrmCadUsu();
    FrmCadUsu->show();
}

void TFrmMain::BdcAcessarClick() {
    const QString login = TxtLogin->text();
    const QString password = TxtSenha->text();
    if (login.isEmpty() || password.isEmpty()) {
        LblMSG->setText(QStringLiteral(
            "Dados incompletos! Informe seu login e senha de acesso ao sistema Korvana."));
        return;
    }
    if (!TbUsu->locate(QStringLiteral("Login"), login)) {
        LblMSG->setText(QStringLiteral("Usuário ou senha inválida!"));
        return;
    }

    bool verified = false;
    try {
        verified = checkPassword(login, password);
    } catch (...) {
        // Whatever failed, the next attempt must search all accounts again; the first error is
        // the one reported.
        try {
            if (TbUsu->isEditing()) TbUsu->cancel();
            TbUsu->setFiltered(false);
            TbUsu->refresh();
        } catch (const korvana::StoreError&) {
        }
        throw;
    }
    if (!verified) LblMSG->setText(QStringLiteral("Senha inválida"));
    TbUsu->setFiltered(false);
    TbUsu->refresh();
    if (verified) openMailbox(login);
}

bool TFrmMain::checkPassword(const QString& login, const QString& password) {
    return Conect->signIn(login, password);
}

void TFrmMain::openMailbox(const QString& login) {
    // The signed-out user's mailbox (or the one made at start-up), with its three views.
    korvana::Form::releaseReplaced(FrmPrin);
    FrmPrin = new TFrmPrin();
    FrmPrin->SetUser(login);
    FrmPrin->show();
    // Its activation installs the user's filters; some window managers would not give it the
    // focus on their own.
    FrmPrin->activateWindow();
}

QColor TFrmMain::bannerRed() { return QColor(255, 0, 0); }

QColor TFrmMain::bannerWindowColour() {
    // The background colour of the system's windows' client areas: the palette's Base, white
    // by default (Window is the button face).
    return QApplication::palette().color(QPalette::Active, QPalette::Base);
}

void TFrmMain::setBannerColour(const QColor& colour) {
    QPalette palette = Label2->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    Label2->setPalette(palette);
}

void TFrmMain::bannerTick(korvana::Gauge* rising, korvana::Gauge* falling, korvana::Timer* self,
                          korvana::Timer* other) {
    falling->addProgress(-1);
    rising->addProgress(1);
    switch (rising->progress()) {
        case 10:
        case 30:
        case 50:
        case 70:
        case 90:
            setBannerColour(bannerWindowColour());
            break;
        case 20:
        case 40:
        case 60:
        case 80:
        case 98:
            setBannerColour(bannerRed());
            break;
        case korvana::Gauge::maxValue:
            // The colour stays; the other bar starts one step higher than it ended.
            falling->addProgress(1);
            other->start();
            self->stop();
            if (falling->progress() == korvana::Gauge::maxValue) {
                // Both bars full: every later tick hands over and changes nothing, so the
                // timers stop waking the program (they stay enabled as the ticks left them).
                TempoCor->sleep();
                Timer1->sleep();
            }
            break;
        default:
            break;
    }
}

void TFrmMain::TempoCorTimer() { bannerTick(Flash, Flash1, TempoCor, Timer1); }

void TFrmMain::Timer1Timer() { bannerTick(Flash1, Flash, Timer1, TempoCor); }
