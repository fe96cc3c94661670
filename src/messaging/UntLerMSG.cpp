/*
 * Shows one row of TBMsg through three bound controls. The opener builds the window, has
 * OpenMessage() read the row and may set the button's caption, which alone decides whether a click
 * asks for an answer or closes.
 */
#include "messaging/UntLerMSG.h"

#include "store/Filter.h"
#include "toolkit/Handler.h"

TFrmLerMSG::TFrmLerMSG(korvana::Session& session, QWidget* parent) : korvana::Form(parent) {
    ui_.setupUi(this);
    setFrame(korvana::FormFrame::SystemMenuOnTop);
    centerOnScreen();

    TbLerMSG = new korvana::TableView(&session.store(), QStringLiteral("TBMsg"), this);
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
    // Set before the fetch, so that the read is confined to this message: id 42 gives "ID="
    // followed by 42 as Filter::quoted() writes it.
    TbLerMSG->setFilter(QStringLiteral("ID=") + korvana::Filter::quoted(QString::number(id)));
    TbLerMSG->fetch();
}

void TFrmLerMSG::BdcResponderClick() {
    // The caption is the window's only state for this choice, so a text given to
    // SetButtonCaption() must match one of the two exactly; with another, a click does nothing.
    const QString caption = ui_.BdcResponder->text();
    if (caption == QStringLiteral("Responder")) {
        // Being modal, this window only counts as finished when the opener closes it; it stays
        // on screen behind the answer until this handler returns.
        emit answerAsked(ui_.TxtAssunto->text(), ui_.TxtUsu->text());
    } else if (caption == QStringLiteral("Fechar")) {
        close();
    }
}
