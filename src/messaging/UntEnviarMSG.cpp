#include "messaging/UntEnviarMSG.h"

#include <QApplication>
#include <QRegularExpression>

#include "toolkit/Handler.h"
#include "toolkit/MessageBox.h"

using korvana::MessageBox;

TFrmEnviarMSG::TFrmEnviarMSG(korvana::Session& session, QWidget* parent) : korvana::Form(parent) {
    ui_.setupUi(this);
    setFrame(korvana::FormFrame::SystemMenuOnTop);
    centerOnScreen();

    TbEnviarMSG = new korvana::TableView(&session.store(), QStringLiteral("TBMsg"), this);
    TbEnviarMSG->setObjectName(QStringLiteral("TbEnviarMSG"));
    DsEnviarMSG = new korvana::DataSource(TbEnviarMSG, this);
    DsEnviarMSG->setObjectName(QStringLiteral("DsEnviarMSG"));
    TbLocUsu = new korvana::TableView(&session.store(), QStringLiteral("TbCad"), this);
    TbLocUsu->setObjectName(QStringLiteral("TbLocUsu"));
    TbLocUsu->setReadColumns({QStringLiteral("login")});
    DsLocUsu = new korvana::DataSource(TbLocUsu, this);
    DsLocUsu->setObjectName(QStringLiteral("DsLocUsu"));

    ui_.TxtLocUsu->bind(DsEnviarMSG, QStringLiteral("PARA"));
    ui_.TxtLocUsu->setListSource(DsLocUsu, QStringLiteral("login"));
    ui_.TxtAssunto->bind(DsEnviarMSG, QStringLiteral("ASSUNTO"));
    // A subject is one line: a pasted line break becomes a blank, or what follows it would be
    // read nowhere (the lists and the read window show one line).
    connect(ui_.TxtAssunto, &QLineEdit::textEdited, this, [this](const QString& text) {
        static const QRegularExpression breaks(QStringLiteral(R"(\r\n|\v)"));
        if (!text.contains(breaks)) return;
        const int cursor = ui_.TxtAssunto->cursorPosition();
        QString oneLine = text;
        oneLine.replace(breaks, QStringLiteral(" "));
        ui_.TxtAssunto->setText(oneLine);
        ui_.TxtAssunto->setCursorPosition(qMin(cursor, int(oneLine.size())));
    });
    ui_.TxtMSG->bind(DsEnviarMSG, QStringLiteral("MSG"));

    korvana::connectHandler(ui_.BdcEnviar, &QPushButton::clicked, this,
                            &TFrmEnviarMSG::BdcEnviarClick);
    korvana::connectHandler(ui_.BdcLimpar, &QPushButton::clicked, this,
                            &TFrmEnviarMSG::BdcLimparClick);
}

TFrmEnviarMSG::~TFrmEnviarMSG() = default;

void TFrmEnviarMSG::Open(const QString& sender) {
    TbEnviarMSG->open();
    TbEnviarMSG->append();
    TbLocUsu->open();
    // The recipients: every account's login (the compose view itself reads no row).
    TbLocUsu->fetch();
    TbEnviarMSG->field(QStringLiteral("Usuario")).setAsString(sender);
}

void TFrmEnviarMSG::OpenAnswer(const QString& sender, const QString& subject,
                               const QString& recipient) {
    Open(sender);
    TbEnviarMSG->field(QStringLiteral("ASSUNTO")).setAsString(subject);
    TbEnviarMSG->field(QStringLiteral("PARA")).setAsString(recipient);
}

void TFrmEnviarMSG::FormShow() { ui_.BdcEnviar->setFocus(); }

void TFrmEnviarMSG::focusRecipientList() {
    ui_.TxtLocUsu->setFocus();
    ui_.TxtLocUsu->dropDown();
}

void TFrmEnviarMSG::BdcEnviarClick() {
    const QString recipient = ui_.TxtLocUsu->shownValue();
    if (recipient.isEmpty()) {
        MessageBox::information(QStringLiteral("Informe o destinário da menssagem!!"));
        focusRecipientList();
        return;
    }
    if (ui_.TxtAssunto->text().isEmpty()) {
        MessageBox::information(QStringLiteral("Informe qual o assunto!!"));
        ui_.TxtAssunto->setFocus();
        return;
    }
    if (ui_.TxtMSG->text().isEmpty()) {
        MessageBox::information(QStringLiteral("Digite a menssagem para enviá-la!!"));
        ui_.TxtMSG->setFocus();
        return;
    }
    if (recipient == TbEnviarMSG->field(QStringLiteral("Usuario")).asString()) {
        MessageBox::information(QStringLiteral("Escolha outro destinário.") + QChar(u'\r') +
                                QStringLiteral("Não pode enviar uma menssgem para você mesmo(a)"));
        focusRecipientList();
        return;
    }

    TbEnviarMSG->field(QStringLiteral("LIDA")).setAsString(QStringLiteral("N"));
    // Returns only once the store has the message; its error (the store's own text, saying
    // whether the message went) stops the send here, with the window and what was typed kept.
    TbEnviarMSG->post();
    MessageBox::information(QStringLiteral("Sua menssagem foi enviada com sucesso!!"));

    // Modeless: the close handler runs now and the window goes once this returns. Modal: the
    // close only ends the modal loop; the handler runs after this returns.
    close();

    // The sender sees the message in the sent list at once, not at the next tick.
    emit sent();
}

void TFrmEnviarMSG::BdcLimparClick() {
    ui_.TxtAssunto->clear();
    ui_.TxtMSG->clear();
    // The pending row follows the emptied inputs, so a later post cannot bring old text back.
    TbEnviarMSG->field(QStringLiteral("ASSUNTO")).clear();
    TbEnviarMSG->field(QStringLiteral("MSG")).clear();
    TbEnviarMSG->field(QStringLiteral("PARA")).clear();
}

void TFrmEnviarMSG::FormClose(korvana::CloseAction& action) {
    action = korvana::CloseAction::Free;
    // Any close empties the program's reference, even while another compose window stays open.
    emit closed();
}

void TFrmEnviarMSG::CloseAll() {
    // A window already closed is hidden and only waits to be freed.
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* widget : windows) {
        auto* compose = qobject_cast<TFrmEnviarMSG*>(widget);
        if (compose != nullptr && compose->isVisible()) compose->close();
    }
}
