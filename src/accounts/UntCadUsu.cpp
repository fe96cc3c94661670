#include "accounts/UntCadUsu.h"

#include "accounts/EnterMovesOn.h"
#include "accounts/Logins.h"
#include "store/PasswordHash.h"
#include "toolkit/Handler.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Settings.h"

namespace {

const QString kDateMask = QStringLiteral("!##\\/##\\/##;1;_");
const QString kCepMask = QStringLiteral("!#####\\-###;1;_");

// The domain suffix is a setting: where it does not fit before the window's right edge, a
// narrower face of the same font shows it.
void fitBeforeRightEdge(QLabel* label) {
    const int room = label->window()->width() - label->x();
    if (label->fontMetrics().horizontalAdvance(label->text()) <= room) return;
    QFont font = label->font();
    font.setStretch(QFont::Condensed);
    label->setFont(font);
    label->resize(room, label->height());
}

}  // namespace

TFrmCadUsu::TFrmCadUsu(korvana::Session& session, QWidget* parent) : korvana::Form(parent) {
    ui_.setupUi(this);
    setFrame(korvana::FormFrame::BorderlessOnTop);
    centerOnScreen();

    TbCadUsu = new korvana::TableView(&session.store(), QStringLiteral("TbCad"), this);
    TbCadUsu->setObjectName(QStringLiteral("TbCadUsu"));
    // The look-up for a taken login needs no other column of the accounts.
    TbCadUsu->setReadColumns({QStringLiteral("login")});
    DsCadUsu = new korvana::DataSource(TbCadUsu, this);
    DsCadUsu->setObjectName(QStringLiteral("DsCadUsu"));
    ui_.TxtDN->bind(DsCadUsu, QStringLiteral("DtNasc"));
    ui_.TxtDN->setNotAfterToday(true);
    ui_.TxtNome->bind(DsCadUsu, QStringLiteral("Nome"));
    ui_.TxtLogin->bind(DsCadUsu, QStringLiteral("login"));
    ui_.TxtLogin->setLowerCase(true);
    ui_.TxtEnd->bind(DsCadUsu, QStringLiteral("End"));
    ui_.TxtCep->bind(DsCadUsu, QStringLiteral("CEP"));
    ui_.TxtBairro->bind(DsCadUsu, QStringLiteral("Bairro"));
    ui_.TxtCidade->bind(DsCadUsu, QStringLiteral("Cidade"));
    ui_.Label6->setText(korvana::Settings::domainSuffix());
    fitBeforeRightEdge(ui_.Label6);

    const QList<QWidget*> inputs{ui_.TxtDN,  ui_.TxtNome, ui_.TxtLogin,  ui_.TxtSenha, ui_.TxtConfS,
                                 ui_.TxtEnd, ui_.TxtCep,  ui_.TxtBairro, ui_.TxtCidade};
    for (QWidget* input : inputs) korvana::EnterMovesOn::install(input);

    korvana::connectHandler(ui_.BdcSalvar, &QPushButton::clicked, this,
                            &TFrmCadUsu::BdcSalvarClick);
    korvana::connectHandler(ui_.BdcCancelar, &QPushButton::clicked, this,
                            &TFrmCadUsu::BdcCancelarClick);
}

TFrmCadUsu::~TFrmCadUsu() = default;

void TFrmCadUsu::FormActivate() {
    TbCadUsu->open();
    // The login look-up checks the accounts as they were when the window opened its view.
    TbCadUsu->fetch();
    if (TbCadUsu->state() != korvana::TableView::State::Insert) TbCadUsu->append();
    TbCadUsu->setEditMask(QStringLiteral("DtNasc"), kDateMask);
    TbCadUsu->setEditMask(QStringLiteral("CEP"), kCepMask);
    // As Tab would: a masked input then puts the cursor on its first empty position.
    ui_.TxtDN->setFocus(Qt::TabFocusReason);
}

bool TFrmCadUsu::anyRequiredEmpty() const {
    return ui_.TxtDN->isEmptyText() || ui_.TxtNome->text().isEmpty() ||
           ui_.TxtLogin->text().isEmpty() || ui_.TxtSenha->text().isEmpty() ||
           ui_.TxtConfS->text().isEmpty();
}

void TFrmCadUsu::BdcSalvarClick() {
    if (anyRequiredEmpty()) {
        ui_.LblMsgC->setText(
            QStringLiteral("Dados insuficiente para completar o cadstro! Preencha "
                           "todos os campos (*) obrigatórios."));
        return;
    }
    // The example on the login window shows a whole address, so a user name is often typed with
    // the domain: taken as it is; any other "@" would make a login nobody can sign in with.
    const QString suffix = ui_.Label6->text().toLower();
    const QString typed = ui_.TxtLogin->text();
    QString userName = typed;
    if (userName.toLower().endsWith(suffix)) userName.chop(suffix.size());
    if (userName.isEmpty() || userName.contains(u'@')) {
        ui_.LblMsgC->setText(QStringLiteral("Digite só o nome de usuário: o domínio %1 é "
                                            "acrescentado sozinho.")
                                 .arg(ui_.Label6->text()));
        return;
    }
    if (ui_.TxtConfS->text() != ui_.TxtSenha->text()) {
        ui_.LblMsgC->setText(QStringLiteral("Senhas não conferen!"));
        ui_.TxtSenha->clear();
        ui_.TxtConfS->clear();
        ui_.TxtSenha->setFocus();
        return;
    }

    const korvana::ColumnDef& loginColumn =
        TbCadUsu->table().columns[TbCadUsu->table().indexOf(QStringLiteral("login"))];
    const QString whole = korvana::Logins::normalised((userName + ui_.Label6->text()).toLower());
    const QString login = loginColumn.cut(whole);
    // Cut to its column, the login would lose its domain, or part of it: refused instead.
    if (login != whole) {
        ui_.LblMsgC->setText(QStringLiteral("Login muito longo! Com o domínio %1 o nome de "
                                            "usuário pode ter até %2 caracteres.")
                                 .arg(ui_.Label6->text())
                                 .arg(loginColumn.width - (whole.size() - userName.size())));
        return;
    }
    // A blank or an invisible character would make a login that reads like another one.
    if (!korvana::Logins::acceptable(login)) {
        ui_.LblMsgC->setText(
            QStringLiteral("Login inválido! Não use espaços nem caracteres invisíveis."));
        return;
    }
    if (TbCadUsu->locate(QStringLiteral("Login"), login)) {
        ui_.LblMsgC->setText(QStringLiteral("Este login ja existe! Tente outro."));
        return;
    }

    korvana::Field loginField = TbCadUsu->field(QStringLiteral("login"));
    korvana::Field senhaField = TbCadUsu->field(QStringLiteral("senha"));
    loginField.setAsString(login);
    senhaField.setAsString(korvana::PasswordHash::hash(ui_.TxtSenha->text()));
    try {
        TbCadUsu->post();
    } catch (...) {
        // A store error, or an input refusing its text: the row stays pending as the user left
        // it, ready for another login or another try.
        if (TbCadUsu->isEditing()) {
            loginField.setAsString(typed);
            senhaField.clear();
        }
        throw;
    }

    // The account is stored: a failing refresh shows its error but does not stop the thanks
    // and the close (the close opens the login window's view again anyway).
    emit accountStored();
    korvana::MessageBox::information(QStringLiteral("Obrigado por utilizar o Korvana!!!"));
    close();
}

void TFrmCadUsu::BdcCancelarClick() {
    TbCadUsu->cancel();
    close();
}

void TFrmCadUsu::FormClose(korvana::CloseAction& action) {
    action = korvana::CloseAction::Free;
    TbCadUsu->close();
    // What follows (the login window's accounts opened again) never keeps it from closing.
    emit closed();
}
