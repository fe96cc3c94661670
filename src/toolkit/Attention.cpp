#include "toolkit/Attention.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QWidget>

#include "toolkit/Application.h"

namespace korvana {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// The application's recorder, if one is installed.
Attention::Recorder recorder() {
    const Application* app = Application::instance();
    return app ? app->attentionRecorder() : Attention::Recorder();
}

// The notifications sent and what a click on each does, until the service says it is closed.
class Notifications : public QObject {
    Q_OBJECT
public:
    static Notifications& instance() {
        static auto* self = new Notifications(QCoreApplication::instance());
        return *self;
    }

    void send(const QString& title, const QString& text, std::function<void()> clicked) {
        if (!bus_.isConnected()) return;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Notify");
        // A service with "body-markup" reads the body as markup: what other users typed is
        // shown as text, never as markup or links.
        const QString body = markupBody_ ? text.toHtmlEscaped() : text;
        // "default" is the action of a click on the notification itself.
        call << QStringLiteral("Korvana") << uint(0) << QStringLiteral("mail-message-new") << title
             << body << QStringList{QStringLiteral("default"), QStringLiteral("Abrir")}
             << QVariantMap{{QStringLiteral("category"), QStringLiteral("im.received")}} << int(-1);
        // Asynchronous: a tick never waits for the desktop. A missing service is an error
        // reply, and then nothing was shown.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, clicked = std::move(clicked)](QDBusPendingCallWatcher* w) {
                    QDBusPendingReply<uint> reply = *w;
                    if (!reply.isError() && clicked) clicks_.insert(reply.value(), clicked);
                    w->deleteLater();
                });
    }

private slots:
    void actionInvoked(uint id, const QString& action) {
        if (action != QStringLiteral("default")) return;
        const auto click = clicks_.value(id);
        if (click) click();
    }
    void notificationClosed(uint id, uint) { clicks_.remove(id); }

private:
    explicit Notifications(QObject* parent) : QObject(parent), bus_(QDBusConnection::sessionBus()) {
        if (!bus_.isConnected()) return;
        bus_.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
        QDBusMessage ask =
            QDBusMessage::createMethodCall(kService, kPath, kService, "GetCapabilities");
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* w) {
                    QDBusPendingReply<QStringList> reply = *w;
                    if (!reply.isError())
                        markupBody_ = reply.value().contains(QStringLiteral("body-markup"));
                    w->deleteLater();
                });
    }

    QDBusConnection bus_;
    QHash<uint, std::function<void()>> clicks_;
    bool markupBody_ = true;  // until the service says otherwise, as most do
};

}  // namespace

void Attention::alert(QWidget* window) {
    if (!window) return;
    if (const Recorder r = recorder()) {
        AttentionRequest request;
        request.kind = AttentionRequest::Kind::Alert;
        request.window = window;
        r(request);
        return;
    }
    QApplication::alert(window, 0);
}

void Attention::notify(const QString& title, const QString& text, std::function<void()> clicked) {
    if (const Recorder r = recorder()) {
        AttentionRequest request;
        request.kind = AttentionRequest::Kind::Notification;
        request.title = title;
        request.text = text;
        request.clicked = std::move(clicked);
        r(request);
        return;
    }
    Notifications::instance().send(title, text, std::move(clicked));
}

}  // namespace korvana

#include "Attention.moc"
