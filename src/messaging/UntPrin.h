#pragma once

#include <QTimer>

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
    // Opens the current message of a list's view in a new read window, modally.
    void openMessage(korvana::TableView* view, List list);
    // A view's rows or current row changed since the last tick's repaint.
    bool listsChanged_ = true;
};

extern TFrmPrin* FrmPrin;
