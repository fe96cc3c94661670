// The desktop side of the attention test, so that the shell script never touches SQL or D-Bus.
//
//   e2e_desktop send <store file> <from> <to> <subject> <text>
//       stores an unread message, as another copy of the program does when it sends
//   e2e_desktop notifications <log file>
//       the desktop's notification service (org.freedesktop.Notifications on the session bus):
//       writes one line per notification asked for, its id, summary and body separated by tabs
//       (line breaks inside as \n), and runs until it is ended
//   e2e_desktop click <id>
//       asks the running notification service to report a click on notification <id>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QVariantMap>
#include <cstdio>

#include "store/Session.h"
#include "store/StoreError.h"
#include "store/TableView.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

int usage() {
    std::fputs(
        "usage: e2e_desktop send <store> <from> <to> <subject> <text>\n"
        "       e2e_desktop notifications <log file>\n"
        "       e2e_desktop click <id>\n",
        stderr);
    return 2;
}

void send(const QStringList& args) {
    korvana::Session session(args.at(0));
    korvana::TableView messages(&session.store(), QStringLiteral("TBMsg"));
    messages.open();
    messages.append();
    messages.field(QStringLiteral("Usuario")).setAsString(args.at(1));
    messages.field(QStringLiteral("PARA")).setAsString(args.at(2));
    messages.field(QStringLiteral("ASSUNTO")).setAsString(args.at(3));
    messages.field(QStringLiteral("MSG")).setAsString(args.at(4));
    messages.field(QStringLiteral("LIDA")).setAsString(QStringLiteral("N"));
    messages.post();
}

class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationService(const QString& log) : log_(log) {}

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        const uint id = ++last_;
        QFile file(log_);
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            QString line = QString::number(id) + u'\t' + summary + u'\t' + body;
            line.replace(u'\n', QStringLiteral("\\n"));
            file.write((line + u'\n').toUtf8());
        }
        return id;
    }
    void CloseNotification(uint id) { emit NotificationClosed(id, 3); }
    // As most desktops' services: the body is read as markup.
    QStringList GetCapabilities() {
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    }
    QString GetServerInformation(QString& vendor, QString& version, QString& spec) {
        vendor = QStringLiteral("e2e");
        version = QStringLiteral("1");
        spec = QStringLiteral("1.2");
        return QStringLiteral("e2e_desktop");
    }
    // Not part of the service: the test's way to click on a notification.
    void Click(uint id) { emit ActionInvoked(id, QStringLiteral("default")); }

signals:
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    QString log_;
    uint last_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString command = args.at(0);
    try {
        if (command == "send" && args.size() == 6) {
            send(args.mid(1));
            return 0;
        }
    } catch (const korvana::StoreError& error) {
        std::fprintf(stderr, "e2e_desktop: %s\n", qPrintable(error.text()));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (command == "notifications" && args.size() == 2) {
        NotificationService service(args.at(1));
        if (!bus.registerObject(
                kPath, &service,
                QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
            !bus.registerService(kService)) {
            std::fputs("e2e_desktop: could not own the notification service\n", stderr);
            return 1;
        }
        return app.exec();
    }
    if (command == "click" && args.size() == 2) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Click");
        call << args.at(1).toUInt();
        return bus.call(call).type() == QDBusMessage::ErrorMessage ? 1 : 0;
    }
    return usage();
}

#include "e2e_desktop.moc"
