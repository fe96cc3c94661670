#include "accounts/UntCadUsu.h"

#include "accounts/EnterMovesOn.h"
#include "accounts/UntKorvana.h"
#include "store/PasswordHash.h"
#include "toolkit/Handler.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Settings.h"

TFrmCadUsu* FrmCadUsu = nullptr;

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

TFrmCadUsu::TFrmCadUsu(QWidget* parent) : korvana::Form(parent) {
    setupUi(this);
    setFrame(korvana::FormFrame::BorderlessOnTop);
    centerOnScreen();

    TbCadUsu = new korvana::TableView(FrmMain->Conect, QStringLiteral("TbCad"), this);
    // The look-up for a taken login needs no other column of the accounts.
    TbCadUsu->setReadColumns({QStringLiteral("login")});
    DsCadUsu = new korvana::DataSource(TbCadUsu, this);
    TxtDN->bind(DsCadUsu, QStringLiteral("DtNasc"));
    TxtDN->setNotAfterToday(true);
    TxtNome->bind(DsCadUsu, QStringLiteral("Nome"));
    TxtLogin->bind(DsCadUsu, QStringLiteral("login"));
    TxtLogin->setLowerCase(true);
    TxtEnd->bind(DsCadUsu, QStringLiteral("End"));
    TxtCep->bind(DsCadUsu, QStringLiteral("CEP"));
    TxtBairro->bind(DsCadUsu, QStringLiteral("Bairro"));
    TxtCidade->bind(DsCadUsu, QStringLiteral("Cidade"));
    Label6->setText(korvana::Settings::domainSuffix());
    fitBeforeRightEdge(Label6);

    const QList<QWidget*> inputs{TxtDN,  TxtNome, TxtLogin,  TxtSenha, TxtConfS,
                                 TxtEnd, TxtCep,  TxtBairro, TxtCidade};
    for (QWidget* input : inputs) korvana::EnterMovesOn::install(input);

    korvana::connectHandler(BdcSalvar, &QPushButton::clicked, this, &TFrmCadUsu::BdcSalvarClick);
    korvana::connectHandler(BdcCancelar, &QPushButton::clicked, this,
                            &TFrmCadUsu::BdcCancelarClick);
}

// A window freed without closing (at program end) leaves no reference to itself behind.
TFrmCadUsu::~TFrmCadUsu() {
    if (FrmCadUsu == this) FrmCadUsu = nullptr;
}

void TFrmCadUsu::FormActivate() {
    TbCadUsu->open();
    // The login look-up checks the accounts as they were when the window opened its view.
    TbCadUsu->fetch();
    if (TbCadUsu->state() != korvana::TableView::State::Insert) TbCadUsu->append();
    TbCadUsu->setEditMask(QStringLiteral("DtNasc"), kDateMask);
    TbCadUsu->setEditMask(QStringLiteral("CEP"), kCepMask);
    // As Tab would: a masked input then puts the cursor on its first empty position.
    TxtDN->setFocus(Qt::TabFocusReason);
}

bool TFrmCadUsu::anyRequiredEmpty() const {
    return TxtDN->isEmptyText() || TxtNome->text().isEmpty() || TxtLogin->text().isEmpty() ||
           TxtSenha->text().isEmpty() || TxtConfS->text().isEmpty();
}

void TFrmCadUsu::BdcSalvarClick() {
    if (anyRequiredEmpty()) {
        LblMsgC->setText(
            QStringLiteral("Dados insuficiente para completar o cadstro! Preencha "
                           "todos os campos (*) obrigatórios."));
        return;
    }
    // The example on the login window shows a whole address, so a user name is often typed with
    // the domain: taken as it is; any other "@" would make a login nobody can sign in with.
    const QString suffix = Label6->text().toLower();
    const QString typed = TxtLogin->text();
    QString userName = typed;
    if (userName.toLower().endsWith(suffix)) userName.chop(suffix.size());
    if (userName.isEmpty() || userName.contains(u'@')) {
        LblMsgC->setText(QStringLiteral("Digite só o nome de usuário: o domínio %1 é "
                                        "acrescentado sozinho.")
                             .arg(Label6->text()));
        return;
    }
    if (TxtConfS->text() != TxtSenha->text()) {
        LblMsgC->setText(QStringLiteral("Senhas não conferen!"));
        TxtSenha->clear();
        TxtConfS->clear();
        TxtSenha->setFocus();
        return;
    }

    const QString login =
        TbCadUsu->table().columns[TbCadUsu->table().indexOf(QStringLiteral("login"))].cut(
            (userName + Label6->text()).toLower());
    if (TbCadUsu->locate(QStringLiteral("Login"), login)) {
        LblMsgC->setText(QStringLiteral("Este login ja existe! Tente outro."));
        return;
    }

    korvana::Field loginField = TbCadUsu->field(QStringLiteral("login"));
    korvana::Field senhaField = TbCadUsu->field(QStringLiteral("senha"));
    loginField.setAsString(login);
    senhaField.setAsString(korvana::PasswordHash::hash(TxtSenha->text()));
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
    FrmMain->RefreshAccounts();
    korvana::MessageBox::information(QStringLiteral("Obrigado por utilizar o Korvana!!!"));
    close();
}

void TFrmCadUsu::BdcCancelarClick() {
    TbCadUsu->cancel();
    close();
}

void TFrmCadUsu::FormClose(korvana::CloseAction& action) {
    action = korvana::CloseAction::Free;
    FrmCadUsu = nullptr;
    TbCadUsu->close();
    // A store that fails to open shows its error, but never keeps this window from closing.
    korvana::guard([] { FrmMain->ReopenAccounts(); });
}
