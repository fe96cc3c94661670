#pragma once

#include <QTimer>
#include <exception>
#include <functional>
#include <optional>

#include "messaging/NewMessageAlerts.h"
#include "store/Session.h"
#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/Form.h"
#include "ui_UntPrin.h"

// The signed-in user's mailbox: three lists that follow the store once a second.
class TFrmPrin : public korvana::Form {
    Q_OBJECT
public:
    // The mailbox of the login signed in on the session; its views are opened over the whole
    // message table (each reports its own failure) and filtered at its activation.
    explicit TFrmPrin(korvana::Session& session, QWidget* parent = nullptr);
    ~TFrmPrin() override;

    // What the other windows ask of this one.
    void SetUser(const QString& login);  // label, field and title of the user's mailbox
    QString Login() const;               // the login shown in LblUsu
    // The lists closed, then opened again and read, each on its own: a list that fails to
    // open or read is left for the next tick. The first failure is rethrown once all were tried.
    void ReopenLists();

    // One tick of the refresh timer, as the event loop runs it every second. A failure is
    // shown once the tick has returned; it never throws.
    void Tick() { Timer1Timer(); }

protected:
    void FormShow() override;
    void FormActivate() override;
    void FormClose(korvana::CloseAction& action) override;

private:
    enum class List { Novas, Recebidas, Envidas };

    void Timer1Timer();
    void BitBtn1Click();
    void LblLogoutClick();
    void DBGNovasDblClick();
    void DBGRecebidasDblClick();
    void DBGEnviadasDblClick();

    // "Envidas", "Novas", "Recebidas": the order of the tick and of reopening.
    QList<korvana::TableView*> lists() const { return {TbMSG, TbNoVas, TbRecebidas}; }
    // Runs step on each list, the others still tried when one fails; the first failure.
    std::exception_ptr eachList(const std::function<void(korvana::TableView*)>& step);
    // A tick's failure, shown in the error box once the tick has returned.
    void reportTickFailure(std::exception_ptr failure);
    // Opens the current message of a list's view in a new read window, modally.
    void openMessage(korvana::TableView* view, List list);

    Ui::TFrmPrin ui_;
    korvana::Session& session_;
    korvana::TableView* TbNoVas = nullptr;
    korvana::TableView* TbMSG = nullptr;
    korvana::TableView* TbRecebidas = nullptr;
    korvana::DataSource* DsNoVas = nullptr;
    korvana::DataSource* DsMSG = nullptr;
    korvana::DataSource* DsRecebidas = nullptr;
    QTimer* Timer1 = nullptr;
    NewMessageAlerts* Alerts = nullptr;
    QString UsuLogado;
    // A view's rows or current row changed since the last tick's repaint.
    bool listsChanged_ = true;
    // A tick's error box is waiting to be shown or is open.
    bool tickBoxPending_ = false;
    // The text of the tick failure last shown, while the ticks since have failed.
    std::optional<QString> tickFailureShown_;
};

extern TFrmPrin* FrmPrin;
