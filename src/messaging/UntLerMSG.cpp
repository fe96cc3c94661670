/*
 * Shows one message through a view and data source of the window's own, bound to three fields on
 * the form. The mailbox first calls OpenMessage, which narrows the view to one id and reads it,
 * then sets the button's caption, then shows the window modally.
 */
#include "messaging/UntLerMSG.h"

#include "messaging/UntEnviarMSG.h"
#include "messaging/UntPrin.h"
#include "store/Filter.h"
#include "toolkit/Handler.h"

TFrmLerMSG* FrmLerMSG = nullptr;

TFrmLerMSG::TFrmLerMSG(korvana::Session& session, QWidget* parent)
    : korvana::Form(parent), session_(session) {
    ui_.setupUi(this);
    setFrame(korvana::FormFrame::SystemMenuOnTop);
    centerOnScreen();

    TbLerMSG = new korvana::TableView(&session_.store(), QStringLiteral("TBMsg"), this);
    TbLerMSG->setObjectName(QStringLiteral("TbLerMSG"));
    DsLerMSG = new korvana::DataSource(TbLerMSG, this);
    DsLerMSG->setObjectName(QStringLiteral("DsLerMSG"));
    ui_.TxtUsu->bind(DsLerMSG, QStringLiteral("Usuario"));
    ui_.TxtAssunto->bind(DsLerMSG, QStringLiteral("ASSUNTO"));
    ui_.TxtMSG->bind(DsLerMSG, QStringLiteral("MSG"));

    korvana::connectHandler(ui_.BdcResponder, &QPushButton::clicked, this,
                            &TFrmLerMSG::BdcResponderClick);
    ui_.BdcResponder->setFocus();
}

TFrmLerMSG::~TFrmLerMSG() = default;

void TFrmLerMSG::OpenMessage(qint64 id) {
    TbLerMSG->open();
    TbLerMSG->setFiltered(true);
    TbLerMSG->setFilter(QStringLiteral("ID=") + korvana::Filter::quoted(QString::number(id)));
    // Read last, once the filter is in place, so that the row with this id is asked for and not
    // the whole table.
    TbLerMSG->fetch();
}

// The caption picks the action, so it must match the mailbox's text exactly: with anything but
// "Responder" or "Fechar" a click does nothing.
void TFrmLerMSG::BdcResponderClick() {
    const QString caption = ui_.BdcResponder->text();
    if (caption == QStringLiteral("Responder")) {
        // The sender is the login of the current mailbox.
        const QString sender = FrmPrin ? FrmPrin->Login() : session_.login();
        TFrmEnviarMSG* answer =
            TFrmEnviarMSG::OpenAnswer(session_, sender, ui_.TxtAssunto->text(), ui_.TxtUsu->text());
        // Being modal, this window only counts as finished here; it stays on screen behind the
        // answer until this handler returns.
        close();
        answer->showModal();
    } else if (caption == QStringLiteral("Fechar")) {
        close();
    }
}
