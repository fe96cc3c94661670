#pragma once

#include <QTimer>

#include "messaging/NewMessageAlerts.h"
#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/Form.h"
#include "ui_UntPrin.h"

// The signed-in user's mailbox: three lists that follow the store once a second.
class TFrmPrin : public korvana::Form, public Ui::TFrmPrin {
    Q_OBJECT
public:
    explicit TFrmPrin(QWidget* parent = nullptr);
    ~TFrmPrin() override;

    korvana::TableView* TbNoVas = nullptr;
    korvana::TableView* TbMSG = nullptr;
    korvana::TableView* TbRecebidas = nullptr;
    korvana::DataSource* DsNoVas = nullptr;
    korvana::DataSource* DsMSG = nullptr;
    korvana::DataSource* DsRecebidas = nullptr;
    QTimer* Timer1 = nullptr;
    QString UsuLogado;
    NewMessageAlerts* Alerts = nullptr;

    // What the other windows ask of this one.
    void SetUser(const QString& login);  // label, field and title of the user's mailbox
    QString Login() const;               // the login shown in LblUsu
    // The lists closed, then opened again and read, each on its own: a list that fails to
    // open or read is left for the next tick. The first failure is rethrown once all were tried.
    void ReopenLists();

    void Timer1Timer();
    void BitBtn1Click();
    void LblLogoutClick();
    void DBGNovasDblClick();
    void DBGRecebidasDblClick();
    void DBGEnviadasDblClick();

protected:
    void FormShow() override;
    void FormActivate() override;
    void FormClose(korvana::CloseAction& action) override;

private:
    enum class List { Novas, Recebidas, Envidas };
    // "Envidas", "Novas", "Recebidas": the order of the tick and of reopening.
    QList<korvana::TableView*> lists() const { return {TbMSG, TbNoVas, TbRecebidas}; }
    // Opens the current message of a list's view in a new read window, modally.
    void openMessage(korvana::TableView* view, List list);
    // A view's rows or current row changed since the last tick's repaint.
    bool listsChanged_ = true;
};

extern TFrmPrin* FrmPrin;
