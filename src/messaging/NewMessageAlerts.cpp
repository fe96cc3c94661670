/*
 * Turns the row signals of a table view into a window alert, a notification and a tray badge. The
 * signals only collect rows and set flags; look() then does the work, through takeNew(), which
 * compares keys with the set already seen. start() takes the rows present at sign-in as the
 * baseline, or leaves that to the first look() after a successful read. The tray icon lives from
 * start() to stop(), while the menu and its actions last as long as the object.
 */
#include "messaging/NewMessageAlerts.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <utility>

#include "toolkit/Abort.h"
#include "toolkit/Attention.h"
#include "toolkit/Handler.h"
#include "toolkit/Settings.h"

NewMessageAlerts::NewMessageAlerts(QWidget* mailbox, korvana::TableView* novas,
                                   std::function<void()> logOff)
    : QObject(mailbox), mailbox_(mailbox), novas_(novas), logOffHandler_(std::move(logOff)) {
    if (novas) {
        connect(novas, &korvana::TableView::rowInserted, this, [this](int row) {
            // The row is copied at once, because its number may no longer fit after later changes
            // to the view.
            arrived_ << arrivalAt(row);
            placed_ = true;
        });
        for (auto step : {&korvana::TableView::rowRemoved, &korvana::TableView::rowUpdated})
            connect(novas, step, this, [this] { placed_ = true; });
        // The row signals have to come before the rowsChanged of the same refresh. One inserted
        // row sets placed_, so rowsChanged clears it and asks for no rescan; a rowsChanged with no
        // row signal before it does ask for one.
        connect(novas, &korvana::TableView::rowsChanged, this, [this] {
            changed_ = true;
            if (!std::exchange(placed_, false)) rescan_ = true;
        });
    }
    // Built whether or not there is a tray; shown only in one.
    menu_ = std::make_unique<QMenu>();
    open_ = menu_->addAction(QStringLiteral("Abrir"));
    logOff_ = menu_->addAction(QStringLiteral("Logoff"));
    connect(open_, &QAction::triggered, this, [this] { bringMailboxToFront(); });
    connect(logOff_, &QAction::triggered, this, [this] {
        korvana::guard([this] {
            // A modal window (a read window, a box) is waiting for an answer first.
            if (!started_ || QApplication::activeModalWidget()) korvana::abortSilently();
            logOffHandler_();
        });
    });
    // The state is taken anew at each opening; the handler above checks again, as a modal window
    // may appear later.
    connect(menu_.get(), &QMenu::aboutToShow, this,
            [this] { logOff_->setEnabled(!QApplication::activeModalWidget()); });
    icon_ = badgedIcon(0);
}

NewMessageAlerts::~NewMessageAlerts() = default;

void NewMessageAlerts::start(const QString& login) {
    if (started_ || !korvana::Settings::alertsEnabled()) return;
    started_ = true;
    login_ = login;
    changed_ = true;
    seen_.clear();
    count_ = 0;
    icon_ = badgedIcon(0);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(icon_, this);
        tray_->setToolTip(toolTip());
        tray_->setContextMenu(menu_.get());
        connect(
            tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    bringMailboxToFront();
            });
        tray_->show();
    }
    // The activation has read the lists under the user's filters: what they hold now is what
    // was there at sign-in. A store that could not be reached then gives them at the first
    // read that succeeds.
    baselineDue_ = novas_ && !novas_->hasReadRows();
    // The tray icon exists by now, so the count reaches it. The result is dropped: baseline
    // messages raise no alert.
    if (novas_ && !baselineDue_) takeNew();
}

void NewMessageAlerts::stop() {
    started_ = false;
    if (tray_) {
        tray_->hide();
        // Hidden at once but deleted from the event loop, so a call made from within the icon's
        // own signal is still sound.
        tray_->deleteLater();
        tray_ = nullptr;
    }
}

void NewMessageAlerts::look() {
    if (!started_ || !changed_ || !novas_) return;
    if (baselineDue_) {
        // changed_ stays set here, so the next tick tries the baseline again.
        if (!novas_->hasReadRows()) return;
        baselineDue_ = false;
        takeNew();
        return;
    }
    const Fresh fresh = takeNew();
    // takeNew() has already marked the rows as seen, so a message that comes while the mailbox is
    // active is not announced later.
    if (fresh.count == 0 || (mailbox_ && mailbox_->isActiveWindow())) return;
    korvana::Attention::alert(mailbox_);
    QString text = fresh.newest.subject;
    // With three fresh messages the text is the newest subject and "+2" on the next line.
    if (fresh.count > 1) text += QStringLiteral("\n+%1").arg(fresh.count - 1);
    // The notification may be clicked after this object is gone; the guarded pointer then makes
    // the click do nothing.
    QPointer<NewMessageAlerts> self(this);
    korvana::Attention::notify(fresh.newest.from, text, [self] {
        if (self) self->bringMailboxToFront();
    });
}

NewMessageAlerts::Arrival NewMessageAlerts::arrivalAt(int row) const {
    const korvana::TableDef& table = novas_->table();
    return {novas_->value(row, table.keyColumn()).toLongLong(),
            novas_->value(row, table.indexOf(QStringLiteral("Usuario"))).toString(),
            novas_->value(row, table.indexOf(QStringLiteral("ASSUNTO"))).toString()};
}

NewMessageAlerts::Fresh NewMessageAlerts::takeNew() {
    // Cleared before the rows are read, so look() does nothing more until the view reports another
    // change.
    changed_ = false;
    QVector<Arrival> candidates;
    if (std::exchange(rescan_, false)) {
        for (int row = 0; row < novas_->rowCount(); ++row) candidates << arrivalAt(row);
    } else {
        candidates = arrived_;
    }
    arrived_.clear();
    Fresh fresh;
    for (const Arrival& arrival : candidates) {
        // Keys are not taken out here, so a message that leaves the list and returns is not fresh
        // again.
        if (seen_.contains(arrival.key)) continue;
        seen_.insert(arrival.key);
        // What the user sent to themselves is no news to them.
        if (arrival.from == login_) continue;
        ++fresh.count;
        // The highest key wins whatever the row order: keys 9, 12, 10 leave 12.
        if (arrival.key > fresh.newest.key) fresh.newest = arrival;
    }
    // The badge counts every listed row, including old ones and the user's own, not just the fresh
    // ones.
    showCount(novas_->rowCount());
    return fresh;
}

QString NewMessageAlerts::toolTip() const { return countText(count_) + u'\n' + login_; }

QString NewMessageAlerts::countText(int count) {
    if (count == 1) return QStringLiteral("Korvana: 1 mensagem nova");
    return QStringLiteral("Korvana: %1 mensagens novas").arg(count);
}

QIcon NewMessageAlerts::badgedIcon(int count) {
    constexpr int size = 64;
    // Drawn once: the count changes at most once a tick, the icon never.
    static const QPixmap plain = [] {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(QStringLiteral(":/korvana/korvana-icon.svg")).render(&painter);
        return pixmap;
    }();
    // The copy shares its pixels until painted on, so the cached plain icon stays without a badge.
    QPixmap pixmap = plain;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (count > 0) {
        const QString label = count > 99 ? QStringLiteral("99+") : QString::number(count);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(label.size() > 2 ? 20 : 26);
        painter.setFont(font);
        // At least as wide as it is high: a short label gives a 34 by 34 badge at (30, 30), and a
        // longer one grows to the left.
        const int width = qMax(34, QFontMetrics(font).horizontalAdvance(label) + 12);
        const QRectF badge(size - width, size - 34, width, 34);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(QColor(0xd0, 0x10, 0x10));
        // Drawn one pixel inside, so the two-pixel outline is not cut off at the icon's edge.
        painter.drawRoundedRect(badge.adjusted(1, 1, -1, -1), 16, 16);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, label);
    }
    painter.end();
    return QIcon(pixmap);
}

void NewMessageAlerts::showCount(int count) {
    if (count == count_) return;
    count_ = count;
    icon_ = badgedIcon(count);
    // Without a tray the count and icon are still kept for icon() and toolTip().
    if (!tray_) return;
    tray_->setIcon(icon_);
    tray_->setToolTip(toolTip());
}

void NewMessageAlerts::bringMailboxToFront() {
    if (!started_ || !mailbox_ || !mailbox_->isVisible()) return;
    if (mailbox_->isMinimized()) mailbox_->showNormal();
    mailbox_->raise();
    mailbox_->activateWindow();
    // A modal window over it (a read window, a box) stays on top and keeps the input.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}
