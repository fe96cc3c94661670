#pragma once

#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace korvana {

struct AttentionRequest {
    enum class Kind { Alert, Notification };
    Kind kind = Kind::Alert;
    QPointer<QWidget> window;       // Alert: the window that asks for attention
    QString title;                  // Notification: its summary line
    QString text;                   // Notification: its body
    std::function<void()> clicked;  // Notification: what a click on it does
};

// The single place that asks the desktop for the user's attention: the window manager's
// attention flag on a window, and the desktop's notification service. Tests install a recorder
// on the application object (Application::setAttentionRecorder) that takes the requests instead.
class Attention {
public:
    using Recorder = std::function<void(const AttentionRequest&)>;

    // Until the user activates the window (nothing when it is active already).
    static void alert(QWidget* window);
    // One notification through org.freedesktop.Notifications on the session bus; nothing when
    // there is no bus or no service. clicked runs when the user clicks it.
    static void notify(const QString& title, const QString& text, std::function<void()> clicked);
};

}  // namespace korvana
