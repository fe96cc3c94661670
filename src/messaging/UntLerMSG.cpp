#include "messaging/UntLerMSG.h"

#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntPrin.h"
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

void TFrmLerMSG::BdcResponderClick() {
    const QString caption = BdcResponder->text();
    if (caption == QStringLiteral("Responder")) {
        FrmEnviarMSG = new TFrmEnviarMSG();
        FrmEnviarMSG->TbEnviarMSG->open();
        FrmEnviarMSG->TbEnviarMSG->append();
        FrmEnviarMSG->TbLocUsu->open();
        FrmEnviarMSG->TbEnviarMSG->field(QStringLiteral("Usuario"))
            .setAsString(FrmPrin->LblUsu->text());
        FrmEnviarMSG->TbEnviarMSG->field(QStringLiteral("ASSUNTO")).setAsString(TxtAssunto->text());
        FrmEnviarMSG->TbEnviarMSG->field(QStringLiteral("PARA")).setAsString(TxtUsu->text());
        // Being modal, this window only counts as finished here; it stays on screen behind the
        // answer until this handler returns.
        close();
        FrmEnviarMSG->showModal();
    } else if (caption == QStringLiteral("Fechar")) {
        close();
    }
}
