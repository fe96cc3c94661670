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

    // The find bar (Ctrl+F): shown with the focus in its input, and closed (Esc), which gives
    // the lists back as they were.
    void OpenSearch();
    void CloseSearch();
    // Whether the lists are narrowed to what was typed in the bar.
    bool Searching() const { return searching_; }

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
    // The same lists narrowed by the find bar, in the same order. They stand beside the lists
    // rather than narrowing them, so that the alerts go on following every new message and the
    // lists keep their current rows for when the bar closes.
    QList<korvana::TableView*> foundLists() const {
        return {TbBuscaMSG, TbBuscaNovas, TbBuscaRecebidas};
    }
    // The view a tab's grid shows now: its list, or its list narrowed while searching.
    korvana::TableView* shownView(List list) const;
    List currentList() const;
    korvana::DBGrid* currentGrid() const;
    // Reads the narrowed lists for the words typed, or gives the grids their lists back when
    // there are none.
    void applySearch();
    // Reads the current tab's narrowed list if it has not been read yet, and tells the result.
    void readShownSearch();
    // The bar's line: nothing found in the current tab's list, or why the search failed.
    void showSearchResult();
    void bindGrids(bool found);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Runs step on each list, the others still tried when one fails; the first failure.
    std::exception_ptr eachList(const std::function<void(korvana::TableView*)>& step);
    static std::exception_ptr eachOf(const QList<korvana::TableView*>& views,
                                     const std::function<void(korvana::TableView*)>& step);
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
    korvana::TableView* TbBuscaNovas = nullptr;
    korvana::TableView* TbBuscaMSG = nullptr;
    korvana::TableView* TbBuscaRecebidas = nullptr;
    korvana::DataSource* DsBuscaNovas = nullptr;
    korvana::DataSource* DsBuscaMSG = nullptr;
    korvana::DataSource* DsBuscaRecebidas = nullptr;
    // The grids show the narrowed lists.
    bool searching_ = false;
    // Why the last search failed, shown in the bar's line until the next one.
    QString searchFailure_;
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
