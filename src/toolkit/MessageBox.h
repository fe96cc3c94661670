#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;

namespace korvana {

enum class BoxIcon { Information, Warning, Error, Question };
enum class BoxButtons { Ok, OkCancel };
enum class BoxAnswer { Ok, Cancel };

struct BoxRecord {
    QString title;
    QString text;
    BoxIcon icon = BoxIcon::Information;
    BoxButtons buttons = BoxButtons::Ok;
};

// The single place that shows boxes. Tests install a recorder on the application object
// (Application::setBoxRecorder) that answers on the user's behalf.
class MessageBox {
public:
    using Recorder = std::function<BoxAnswer(const BoxRecord&)>;

    // The program's own boxes: title "Lindqor Software", OK.
    static void information(const QString& text);
    static void warning(const QString& text);
    // The toolkit's error box: application title, error icon, OK, full stop added by the rule.
    static void error(const QString& text);
    // The error box once the events waiting now are handled (never from inside a focus change,
    // which the box would interrupt); nothing when context is gone by then.
    static void errorLater(QObject* context, const QString& text);
    // The toolkit's confirmation: title "Confirm", question icon, OK and Cancel.
    // True unless Cancel.
    static bool confirm(const QString& text);

    static BoxAnswer show(const BoxRecord& box);

    // Adds the full stop unless the text is empty or ends in "." or a character sorting before it.
    static QString withFullStop(const QString& text);

    // True while a box is open (real or recorded), so ticks do not pile up error boxes.
    static bool isShowing();
    static bool isShowingError();
};

}  // namespace korvana
