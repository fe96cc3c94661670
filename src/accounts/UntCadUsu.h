#pragma once

#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/Form.h"
#include "ui_UntCadUsu.h"

// The account registration window.
class TFrmCadUsu : public korvana::Form, public Ui::TFrmCadUsu {
    Q_OBJECT
public:
    explicit TFrmCadUsu(QWidget* parent = nullptr);
    ~TFrmCadUsu() override;

    korvana::TableView* TbCadUsu = nullptr;
    korvana::DataSource* DsCadUsu = nullptr;

    void BdcSalvarClick();
    void BdcCancelarClick();

protected:
    void FormActivate() override;
    void FormClose(korvana::CloseAction& action) override;

private:
    bool anyRequiredEmpty() const;
};

extern TFrmCadUsu* FrmCadUsu;
