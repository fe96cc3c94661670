#pragma once

#include <QColor>
#include <optional>

#include "store/Session.h"
#include "store/TableView.h"
#include "toolkit/DataSource.h"
#include "toolkit/Form.h"
#include "toolkit/Timer.h"
#include "ui_UntKorvana.h"

// The login window: main window of the program, where users sign in, with the welcome banner.
// It says what happened (a sign-in, the link to registration); what follows is the program's.
class TFrmMain : public korvana::Form {
    Q_OBJECT
public:
    // Opens the session's store (a failure is reported and the window made all the same).
    explicit TFrmMain(korvana::Session& session, QWidget* parent = nullptr);
    ~TFrmMain() override;

    // What the program asks of this window as the others say what happened.
    void HideSignInPanel();     // a mailbox is shown: sign-in controls away, status line empty
    void RestoreSignInPanel();  // log-off: sign-in controls back and empty, closing allowed
    void ClearStatusLine();
    void AllowClosing(bool allowed) { PodeFechar = allowed; }
    bool ClosingAllowed() const { return PodeFechar; }
    void RefreshAccounts();  // an account was stored: the look-up sees it (reports its errors)
    void ReopenAccounts();   // the registration window closed: the account view opened again

    // One tick of the banner, as the event loop runs it every 40 ms: the handler of whichever
    // of its two timers is enabled.
    void Tick();

    // The two colours the welcome line blinks between.
    static QColor bannerRed();
    // The system's window colour (white by default, so the line vanishes on the white window).
    static QColor bannerWindowColour();

signals:
    // The login typed is signed in on the session, the account view unfiltered again.
    void signedIn();
    // "Criar uma conta..." was clicked.
    void registrationAsked();

protected:
    void FormShow() override;
    void FormActivate() override;
    void FormCloseQuery(bool& canClose) override;

private:
    void BdcAcessarClick();
    void Label4Click();
    void TempoCorTimer();
    void Timer1Timer();

    // One banner tick: `rising` fills, `falling` empties; at full the other timer takes over.
    void bannerTick(korvana::Gauge* rising, korvana::Gauge* falling, korvana::Timer* self,
                    korvana::Timer* other);
    void setBannerColour(const QColor& colour);
    // The login, as stored, of the account the typed login names in the store as it is now;
    // its row becomes current.
    std::optional<QString> findAccount(const QString& typed);
    // Signs the account in on the session: whether the password verified (a plain stored one
    // is upgraded).
    bool checkPassword(const QString& login, const QString& password);

    Ui::TFrmMain ui_;
    korvana::Session& session_;
    korvana::TableView* TbUsu = nullptr;
    korvana::DataSource* DsUsu = nullptr;
    korvana::Timer* TempoCor = nullptr;
    korvana::Timer* Timer1 = nullptr;
    bool PodeFechar = false;
    // Why the store could not be opened while the window was made, until its first activation:
    // that activation, which follows at once, does not tell the same failure again.
    std::optional<QString> openingFailure_;
};
