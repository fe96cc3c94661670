#pragma once

#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/Form.h"
#include "ui_UntLerMSG.h"

// The read window: one message, and the button that answers it or closes.
class TFrmLerMSG : public korvana::Form, public Ui::TFrmLerMSG {
    Q_OBJECT
public:
    explicit TFrmLerMSG(QWidget* parent = nullptr);
    ~TFrmLerMSG() override;

    korvana::TableView* TbLerMSG = nullptr;
    korvana::DataSource* DsLerMSG = nullptr;

    // The mailbox's opening: the view filtered to that message and read (its body too).
    void OpenMessage(qint64 id);
    void SetButtonCaption(const QString& caption) { BdcResponder->setText(caption); }

    void BdcResponderClick();
};

extern TFrmLerMSG* FrmLerMSG;
