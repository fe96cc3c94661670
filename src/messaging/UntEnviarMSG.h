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

    // The opener's part: the views open, a pending row begun with the sender set (an answer
    // also presets subject and recipient); the opener then shows the window.
    void Open(const QString& sender);
    void OpenAnswer(const QString& sender, const QString& subject, const QString& recipient);

    // Log-off: closes every compose window that is open, dropping its pending row.
    static void CloseAll();

signals:
    // The message was stored and this window closed: the sender's lists should show it.
    void sent();
    // The window closed, and is freed once its close has returned.
    void closed();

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
