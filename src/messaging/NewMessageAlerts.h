#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include "store/TableView.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

// Tells the signed-in user that a message came while they were elsewhere: the mailbox asks the
// window manager for attention and one desktop notification names the newest message, once per
// tick that lists in "Novas" a message never listed there before; a tray icon shows the number
// of new messages. A message counts as new by its key, against the keys the view has held since
// sign-in, so nothing is read for it but what the tick already read.
class NewMessageAlerts : public QObject {
    Q_OBJECT
public:
    // novas: the mailbox's view of new messages; logOff: what the tray menu's "Logoff" does.
    NewMessageAlerts(QWidget* mailbox, korvana::TableView* novas, std::function<void()> logOff);
    ~NewMessageAlerts() override;

    // Sign-in: the messages the view lists now are the ones already there; when the view could
    // not read its rows yet, those of its first read are. Again: nothing.
    void start(const QString& login);
    // Log-off: no alert, notification or tray icon any more.
    void stop();
    bool started() const { return started_; }
    // After each tick.
    void look();

    // What the tray icon shows and offers (the icon only where there is a tray).
    QString toolTip() const;
    QIcon icon() const { return icon_; }
    QAction* openAction() const { return open_; }
    QAction* logOffAction() const { return logOff_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // "Korvana: N mensagens novas", singular for one.
    static QString countText(int count);
    // The program's icon with a badge for count (none for 0).
    static QIcon badgedIcon(int count);

private:
    struct Arrival {
        qint64 key = 0;
        QString from;
        QString subject;
    };
    struct Fresh {
        int count = 0;   // messages never listed before, not from the user
        Arrival newest;  // the newest of them
    };
    // Takes the keys the view holds now into the seen ones; what was not among them. After a
    // refresh that put the changed rows in place, only the rows that came in are looked at.
    Fresh takeNew();
    Arrival arrivalAt(int row) const;
    void showCount(int count);
    void bringMailboxToFront();

    QPointer<QWidget> mailbox_;
    QPointer<korvana::TableView> novas_;
    std::function<void()> logOffHandler_;
    bool started_ = false;
    bool changed_ = true;       // the view's rows changed since the last look
    bool baselineDue_ = false;  // the rows there at sign-in are still to be taken
    QString login_;
    QSet<qint64> seen_;
    QVector<Arrival> arrived_;  // rows the view put in since the last look
    bool placed_ = false;       // the view put changed rows in place one by one
    bool rescan_ = true;        // the view read whole: every row is looked at
    int count_ = 0;
    QIcon icon_;
    std::unique_ptr<QMenu> menu_;
    QAction* open_ = nullptr;
    QAction* logOff_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
};
