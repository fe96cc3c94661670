#pragma once

#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/Form.h"
#include "ui_UntEnviarMSG.h"

// The compose window, for a new message (modeless) or an answer (modal).
class TFrmEnviarMSG : public korvana::Form, public Ui::TFrmEnviarMSG {
    Q_OBJECT
public:
    explicit TFrmEnviarMSG(QWidget* parent = nullptr);
    ~TFrmEnviarMSG() override;

    korvana::TableView* TbEnviarMSG = nullptr;
    korvana::TableView* TbLocUsu = nullptr;
    korvana::DataSource* DsEnviarMSG = nullptr;
    korvana::DataSource* DsLocUsu = nullptr;

    // A new compose window into FrmEnviarMSG, its views open, a pending row begun with the
    // sender set (an answer also presets subject and recipient); the caller shows it.
    static TFrmEnviarMSG* Open(const QString& sender);
    static TFrmEnviarMSG* OpenAnswer(const QString& sender, const QString& subject,
                                     const QString& recipient);

    void BdcEnviarClick();
    void BdcLimparClick();

    // Log-off: closes every compose window that is open, dropping its pending row.
    static void CloseAll();

protected:
    void FormShow() override;
    void FormClose(korvana::CloseAction& action) override;

private:
    void focusRecipientList();
    void releaseReference();
};

extern TFrmEnviarMSG* FrmEnviarMSG;
