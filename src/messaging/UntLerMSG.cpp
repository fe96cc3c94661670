#include "messaging/UntLerMSG.h"

#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntPrin.h"
#include "store/Filter.h"
#include "toolkit/Handler.h"

TFrmLerMSG* FrmLerMSG = nullptr;

TFrmLerMSG::TFrmLerMSG(QWidget* parent) : korvana::Form(parent) {
    setupUi(this);
    setFrame(korvana::FormFrame::SystemMenuOnTop);
    centerOnScreen();

    // Closed until the mailbox opens it filtered to one message.
    TbLerMSG =
        new korvana::TableView(FrmMain ? FrmMain->Conect : nullptr, QStringLiteral("TBMsg"), this);
    DsLerMSG = new korvana::DataSource(TbLerMSG, this);
    TxtUsu->bind(DsLerMSG, QStringLiteral("Usuario"));
    TxtAssunto->bind(DsLerMSG, QStringLiteral("ASSUNTO"));
    TxtMSG->bind(DsLerMSG, QStringLiteral("MSG"));

    korvana::connectHandler(BdcResponder, &QPushButton::clicked, this,
                            &TFrmLerMSG::BdcResponderClick);
    BdcResponder->setFocus();
}

TFrmLerMSG::~TFrmLerMSG() = default;

void TFrmLerMSG::OpenMessage(qint64 id) {
    TbLerMSG->open();
    TbLerMSG->setFiltered(true);
    TbLerMSG->setFilter(QStringLiteral("ID=") + korvana::Filter::quoted(QString::number(id)));
    TbLerMSG->fetch();
}

void TFrmLerMSG::BdcResponderClick() {
    const QString caption = BdcResponder->text();
    if (caption == QStringLiteral("Responder")) {
        TFrmEnviarMSG* answer =
            TFrmEnviarMSG::OpenAnswer(FrmPrin->Login(), TxtAssunto->text(), TxtUsu->text());
        // Being modal, this window only counts as finished here; it stays on screen behind the
        // answer until this handler returns.
        close();
        answer->showModal();
    } else if (caption == QStringLiteral("Fechar")) {
        close();
    }
}
