#pragma once

#include "store/Session.h"
#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/Form.h"
#include "ui_UntEnviarMSG.h"

// The compose window, for a new message (modeless) or an answer (modal).
class TFrmEnviarMSG : public korvana::Form {
    Q_OBJECT
public:
    // Both views closed until the opener opens them and begins the pending row (Open).
    explicit TFrmEnviarMSG(korvana::Session& session, QWidget* parent = nullptr);
    ~TFrmEnviarMSG() override;

    // A new compose window into FrmEnviarMSG, its views open, a pending row begun with the
    // sender set (an answer also presets subject and recipient); the caller shows it.
    static TFrmEnviarMSG* Open(korvana::Session& session, const QString& sender);
    static TFrmEnviarMSG* OpenAnswer(korvana::Session& session, const QString& sender,
                                     const QString& subject, const QString& recipient);

    // Log-off: closes every compose window that is open, dropping its pending row.
    static void CloseAll();

protected:
    void FormShow() override;
    void FormClose(korvana::CloseAction& action) override;

private:
    void BdcEnviarClick();
    void BdcLimparClick();
    void focusRecipientList();

    Ui::TFrmEnviarMSG ui_;
    korvana::TableView* TbEnviarMSG = nullptr;
    korvana::TableView* TbLocUsu = nullptr;
    korvana::DataSource* DsEnviarMSG = nullptr;
    korvana::DataSource* DsLocUsu = nullptr;
};

extern TFrmEnviarMSG* FrmEnviarMSG;
