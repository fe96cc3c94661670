#include "accounts/UntKorvana.h"

#include <QApplication>
#include <QMouseEvent>
#include <functional>
#include <optional>
#include <utility>

#include "accounts/EnterMovesOn.h"
#include "accounts/Logins.h"
#include "store/StoreError.h"
#include "toolkit/Abort.h"
#include "toolkit/Application.h"
#include "toolkit/Handler.h"
#include "toolkit/LowerCase.h"
#include "toolkit/Settings.h"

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

TFrmMain::TFrmMain(korvana::Session& session, QWidget* parent)
    : korvana::Form(parent), session_(session) {
    ui_.setupUi(this);
    setFrame(korvana::FormFrame::Normal);
    ui_.Label5->setText(ui_.Label5->text() + korvana::Settings::exampleLogin());

    // A store that cannot be opened is reported; the window is made all the same.
    try {
        session_.store().open();
    } catch (...) {
        openingFailure_ = korvana::errorText(std::current_exception());
        korvana::reportCurrentException();
    }
    TbUsu = new korvana::TableView(&session_.store(), QStringLiteral("TbCad"), this);
    TbUsu->setObjectName(QStringLiteral("TbUsu"));
    // The logins only: a server lets nothing else of the accounts be read before a sign-in.
    TbUsu->setReadColumns({QStringLiteral("login")});
    DsUsu = new korvana::DataSource(TbUsu, this);
    DsUsu->setObjectName(QStringLiteral("DsUsu"));

    TempoCor = new korvana::Timer(this);
    TempoCor->setObjectName(QStringLiteral("TempoCor"));
    TempoCor->setInterval(bannerInterval);
    Timer1 = new korvana::Timer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(bannerInterval);
    korvana::connectHandler(TempoCor, &korvana::Timer::timeout, this, &TFrmMain::TempoCorTimer);
    korvana::connectHandler(Timer1, &korvana::Timer::timeout, this, &TFrmMain::Timer1Timer);

    korvana::connectHandler(ui_.BdcAcessar, &QPushButton::clicked, this,
                            &TFrmMain::BdcAcessarClick);
    new LabelClick(ui_.Label4, [this] { Label4Click(); });
    ui_.TxtLogin->setValidator(new korvana::LowerCase(ui_.TxtLogin));
    korvana::EnterMovesOn::install(ui_.TxtLogin);
    korvana::EnterMovesOn::install(ui_.TxtSenha);

    TempoCor->start();
    ui_.TxtLogin->setFocus();
}

TFrmMain::~TFrmMain() = default;

void TFrmMain::FormShow() {
    // Enabling a running timer leaves it as it is.
    if (!TempoCor->isActive()) TempoCor->start();
    PodeFechar = true;
}

void TFrmMain::HideSignInPanel() {
    ui_.GroupBox2->hide();
    ui_.GroupBox3->hide();
    ClearStatusLine();
}

void TFrmMain::RestoreSignInPanel() {
    ui_.GroupBox2->show();
    ui_.GroupBox3->show();
    ClearStatusLine();
    ui_.TxtLogin->clear();
    ui_.TxtSenha->clear();
    AllowClosing(true);
}

void TFrmMain::ClearStatusLine() { ui_.LblMSG->clear(); }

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
    const std::optional<QString> told = std::exchange(openingFailure_, std::nullopt);
    try {
        if (!TbUsu->active()) TbUsu->open();
        TbUsu->refresh();
    } catch (...) {
        // One failure, one box: at start-up this is the same attempt the window's making made.
        if (told && korvana::errorText(std::current_exception()) == told) korvana::abortSilently();
        throw;
    }
}

void TFrmMain::FormCloseQuery(bool& canClose) {
    Q_UNUSED(canClose);
    // A signed-in user must log off first.
    if (!PodeFechar) korvana::abortSilently();
    korvana::Application::instance()->terminate();
}

void TFrmMain::Label4Click() { emit registrationAsked(); }

void TFrmMain::BdcAcessarClick() {
    const QString typed = ui_.TxtLogin->text();
    const QString password = ui_.TxtSenha->text();
    if (typed.isEmpty() || password.isEmpty()) {
        ui_.LblMSG->setText(QStringLiteral(
            "Dados incompletos! Informe seu login e senha de acesso ao sistema Korvana."));
        return;
    }
    const std::optional<QString> found = findAccount(typed);
    if (!found) {
        ui_.LblMSG->setText(QStringLiteral("Usuário ou senha inválida!"));
        return;
    }
    const QString& login = *found;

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
    if (!verified) ui_.LblMSG->setText(QStringLiteral("Senha inválida"));
    TbUsu->setFiltered(false);
    try {
        TbUsu->refresh();
    } catch (...) {
        // No mailbox comes, so nobody stays signed in.
        if (verified) session_.signOut();
        throw;
    }
    if (verified) emit signedIn();
}

std::optional<QString> TFrmMain::findAccount(const QString& typed) {
    // The accounts as they are now: another copy may have registered one since this window last
    // read them (a refresh reads nothing when nothing changed). A store that cannot be reached
    // says so in its own words: no account can be told unknown then.
    try {
        if (!TbUsu->active()) TbUsu->open();
        TbUsu->refresh();
    } catch (const korvana::StoreError&) {
        ClearStatusLine();
        throw;
    }
    const QString login = korvana::Logins::normalised(typed);
    if (TbUsu->locate(QStringLiteral("Login"), login)) return login;
    // A login stored before logins were normalised keeps the form it was registered in.
    if (login != typed && TbUsu->locate(QStringLiteral("Login"), typed)) return typed;
    return std::nullopt;
}

bool TFrmMain::checkPassword(const QString& login, const QString& password) {
    return session_.signIn(login, password);
}

QColor TFrmMain::bannerRed() { return QColor(255, 0, 0); }

QColor TFrmMain::bannerWindowColour() {
    // The background colour of the system's windows' client areas: the palette's Base, white
    // by default (Window is the button face).
    return QApplication::palette().color(QPalette::Active, QPalette::Base);
}

void TFrmMain::setBannerColour(const QColor& colour) {
    QPalette palette = ui_.Label2->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, colour);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
    ui_.Label2->setPalette(palette);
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

void TFrmMain::TempoCorTimer() { bannerTick(ui_.Flash, ui_.Flash1, TempoCor, Timer1); }

void TFrmMain::Timer1Timer() { bannerTick(ui_.Flash1, ui_.Flash, Timer1, TempoCor); }

void TFrmMain::Tick() {
    if (TempoCor->isActive())
        TempoCorTimer();
    else
        Timer1Timer();
}
