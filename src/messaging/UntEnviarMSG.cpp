#include "messaging/UntEnviarMSG.h"

#include <QApplication>

#include "accounts/UntKorvana.h"
#include "messaging/UntPrin.h"
#include "toolkit/Handler.h"
#include "toolkit/MessageBox.h"

TFrmEnviarMSG* FrmEnviarMSG = nullptr;

using korvana::MessageBox;

TFrmEnviarMSG::TFrmEnviarMSG(QWidget* parent) : korvana::Form(parent) {
    setupUi(this);
    setFrame(korvana::FormFrame::SystemMenuOnTop);
    centerOnScreen();

    // Both views stay closed until the opener opens them and begins the pending row.
    TbEnviarMSG = new korvana::TableView(FrmMain->Conect, QStringLiteral("TBMsg"), this);
    DsEnviarMSG = new korvana::DataSource(TbEnviarMSG, this);
    TbLocUsu = new korvana::TableView(FrmMain->Conect, QStringLiteral("TbCad"), this);
    TbLocUsu->setReadColumns({QStringLiteral("login")});
    DsLocUsu = new korvana::DataSource(TbLocUsu, this);

    TxtLocUsu->bind(DsEnviarMSG, QStringLiteral("PARA"));
    TxtLocUsu->setListSource(DsLocUsu, QStringLiteral("login"));
    TxtAssunto->bind(DsEnviarMSG, QStringLiteral("ASSUNTO"));
    TxtMSG->bind(DsEnviarMSG, QStringLiteral("MSG"));

    korvana::connectHandler(BdcEnviar, &QPushButton::clicked, this, &TFrmEnviarMSG::BdcEnviarClick);
    korvana::connectHandler(BdcLimpar, &QPushButton::clicked, this, &TFrmEnviarMSG::BdcLimparClick);
}

TFrmEnviarMSG::~TFrmEnviarMSG() { releaseReference(); }

TFrmEnviarMSG* TFrmEnviarMSG::Open(const QString& sender) {
    auto* w = new TFrmEnviarMSG();
    FrmEnviarMSG = w;
    w->TbEnviarMSG->open();
    w->TbEnviarMSG->append();
    w->TbLocUsu->open();
    // The recipients: every account's login (the compose view itself reads no row).
    w->TbLocUsu->fetch();
    w->TbEnviarMSG->field(QStringLiteral("Usuario")).setAsString(sender);
    return w;
}

TFrmEnviarMSG* TFrmEnviarMSG::OpenAnswer(const QString& sender, const QString& subject,
                                         const QString& recipient) {
    TFrmEnviarMSG* window = Open(sender);
    window->TbEnviarMSG->field(QStringLiteral("ASSUNTO")).setAsString(subject);
    window->TbEnviarMSG->field(QStringLiteral("PARA")).setAsString(recipient);
    return window;
}

void TFrmEnviarMSG::FormShow() { BdcEnviar->setFocus(); }

void TFrmEnviarMSG::focusRecipientList() {
    TxtLocUsu->setFocus();
    TxtLocUsu->dropDown();
}

void TFrmEnviarMSG::BdcEnviarClick() {
    const QString recipient = TxtLocUsu->shownValue();
    if (recipient.isEmpty()) {
        MessageBox::information(QStringLiteral("Informe o destinário da menssagem!!"));
        focusRecipientList();
        return;
    }
    if (TxtAssunto->text().isEmpty()) {
        MessageBox::information(QStringLiteral("Informe qual o assunto!!"));
        TxtAssunto->setFocus();
        return;
    }
    if (TxtMSG->text().isEmpty()) {
        MessageBox::information(QStringLiteral("Digite a menssagem para enviá-la!!"));
        TxtMSG->setFocus();
        return;
    }
    if (recipient == TbEnviarMSG->field(QStringLiteral("Usuario")).asString()) {
        MessageBox::information(QStringLiteral("Escolha outro destinário.") + QChar(u'\r') +
                                QStringLiteral("Não pode enviar uma menssgem para você mesmo(a)"));
        focusRecipientList();
        return;
    }

    TbEnviarMSG->field(QStringLiteral("LIDA")).setAsString(QStringLiteral("N"));
    TbEnviarMSG->post();
    MessageBox::information(QStringLiteral("Sua menssagem foi enviada com sucesso!!"));

    // Modeless: the close handler runs now and the window goes once this returns. Modal: the
    // close only ends the modal loop; the handler runs after this returns.
    close();

    // The sender sees the message in the sent list at once, not at the next tick.
    if (FrmPrin != nullptr) FrmPrin->ReopenLists();
}

void TFrmEnviarMSG::BdcLimparClick() {
    TxtAssunto->clear();
    TxtMSG->clear();
    // The pending row follows the emptied inputs, so a later post cannot bring old text back.
    TbEnviarMSG->field(QStringLiteral("ASSUNTO")).clear();
    TbEnviarMSG->field(QStringLiteral("MSG")).clear();
    TbEnviarMSG->field(QStringLiteral("PARA")).clear();
}

void TFrmEnviarMSG::FormClose(korvana::CloseAction& action) {
    action = korvana::CloseAction::Free;
    // Any close empties the reference, even while another compose window stays open; it is
    // set again by the next opening.
    FrmEnviarMSG = nullptr;
}

// A window destroyed without being closed (at program end) leaves no dangling reference; one
// to a newer window stays.
void TFrmEnviarMSG::releaseReference() {
    if (FrmEnviarMSG == this) FrmEnviarMSG = nullptr;
}

void TFrmEnviarMSG::CloseAll() {
    // The instance made at start-up is never shown, so only visible windows count as open.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* widget : windows) {
        auto* compose = qobject_cast<TFrmEnviarMSG*>(widget);
        if (compose != nullptr && compose->isVisible()) compose->close();
    }
}
