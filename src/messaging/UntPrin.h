#pragma once

#include <QTimer>
#include <exception>
#include <functional>
#include <optional>

#include "messaging/NewMessageAlerts.h"
#include "store/Session.h"
#include "store/StoreError.h"
#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/Form.h"
#include "ui_UntPrin.h"

class SearchBar;

// The signed-in user's mailbox: three lists that follow the store once a second. It says what
// happened (shown, activated, a message chosen, compose or log-off asked); what follows, in
// the other windows, is the program's.
class TFrmPrin : public korvana::Form {
    Q_OBJECT
public:
    enum class List { Novas, Recebidas, Envidas };

    // The mailbox of the login signed in on the session (none for the one made at start-up);
    // its views are opened over the whole message table (each reports its own failure) and
    // filtered at its activation.
    explicit TFrmPrin(korvana::Session& session, QWidget* parent = nullptr);
    ~TFrmPrin() override;

    // What the program asks of this window.
    void SetUser(const QString& login);  // label, field and title of the user's mailbox
    QString Login() const;               // the login shown in LblUsu
    // The lists closed, then opened again and read, each on its own: a list that fails to
    // open or read is left for the next tick. The first failure is rethrown once all were tried.
    void ReopenLists();
    // The message chosen in list was opened: from "Novas" it is marked read.
    void MarkOpened(List list);
    // Log-off: hidden, and following the store no more; this instance is not shown again.
    void HideSignedOut();

    // One tick of the refresh timer, as the event loop runs it every second. A failure is
    // shown once the tick has returned; it never throws.
    void Tick() { Timer1Timer(); }

    // The find bar (Ctrl+F): shown with the focus in its input, and closed (Esc), which gives
    // the lists back as they were.
    void OpenSearch();
    void CloseSearch();
    // Whether the lists are narrowed to what was typed in the bar.
    bool Searching() const;

signals:
    void shown();
    // Each activation, before its procedure.
    void activated();
    void composeAsked();
    void logOffAsked();
    // A double-click (or Enter in the find bar) chose the message id of list.
    void messageChosen(qint64 id, TFrmPrin::List list);
    // A tick refreshed the lists; changed: their rows or current rows changed since the last.
    void listsRefreshed(bool changed);

protected:
    void FormShow() override;
    void FormActivate() override;
    void FormClose(korvana::CloseAction& action) override;

private:
    void Timer1Timer();
    void BitBtn1Click();
    void LblLogoutClick();
    void DBGNovasDblClick();
    void DBGRecebidasDblClick();
    void DBGEnviadasDblClick();

    // "Envidas", "Novas", "Recebidas": the order of the tick and of reopening.
    QList<korvana::TableView*> lists() const { return {TbMSG, TbNoVas, TbRecebidas}; }
    // Where a list stands in lists().
    static int indexOf(List list);
    // The view a tab's grid shows now: its list, or its list narrowed while searching.
    korvana::TableView* shownView(List list) const;
    List currentList() const;
    korvana::DBGrid* currentGrid() const;
    void bindGrids();
    // Runs step on each list, the others still tried when one fails; the first failure.
    std::exception_ptr eachList(const std::function<void(korvana::TableView*)>& step);
    // A tick's failure, shown in the error box once the tick has returned.
    void reportTickFailure(std::exception_ptr failure);
    // Says which message of a list's view was chosen (the warning box for an empty list).
    void openMessage(korvana::TableView* view, List list);

    Ui::TFrmPrin ui_;
    korvana::Session& session_;
    korvana::TableView* TbNoVas = nullptr;
    korvana::TableView* TbMSG = nullptr;
    korvana::TableView* TbRecebidas = nullptr;
    korvana::DataSource* DsNoVas = nullptr;
    korvana::DataSource* DsMSG = nullptr;
    korvana::DataSource* DsRecebidas = nullptr;
    SearchBar* search_ = nullptr;
    QTimer* Timer1 = nullptr;
    NewMessageAlerts* Alerts = nullptr;
    QString UsuLogado;
    // A view's rows or current row changed since the last tick's repaint.
    bool listsChanged_ = true;
    // A tick's error box is waiting to be shown or is open.
    bool tickBoxPending_ = false;
    // What a tick's failure was: a store error's kind (none for any other error), its text, and
    // whether it is a failure after the first of a server's outage.
    struct TickFailure {
        std::optional<korvana::StoreError::Kind> kind;
        QString text;
        bool outageGoesOn = false;
    };
    // The tick failure last shown, while the ticks since have failed.
    std::optional<TickFailure> tickFailureShown_;
};
