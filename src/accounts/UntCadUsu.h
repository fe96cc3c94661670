#pragma once

#include "store/Session.h"
#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/Form.h"
#include "ui_UntCadUsu.h"

// The account registration window.
class TFrmCadUsu : public korvana::Form {
    Q_OBJECT
public:
    explicit TFrmCadUsu(korvana::Session& session, QWidget* parent = nullptr);
    ~TFrmCadUsu() override;

signals:
    // An account was stored: the login window's look-up should see it.
    void accountStored();
    // The window closed, and is freed once its close has returned.
    void closed();

protected:
    void FormActivate() override;
    void FormClose(korvana::CloseAction& action) override;

private:
    void BdcSalvarClick();
    void BdcCancelarClick();
    bool anyRequiredEmpty() const;

    Ui::TFrmCadUsu ui_;
    korvana::TableView* TbCadUsu = nullptr;
    korvana::DataSource* DsCadUsu = nullptr;
};
