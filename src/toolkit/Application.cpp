#include "toolkit/Application.h"

#include <QApplicationStateChangeEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

#include "toolkit/Fonts.h"
#include "toolkit/Form.h"
#include "toolkit/Handler.h"
#include "toolkit/Style.h"

namespace korvana {

namespace {
Application* theApplication = nullptr;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    theApplication = this;
    Fonts::install();
    setStyle(new Style);
    // A Brazilian Portuguese program: its date and number formats whatever the environment says.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Qt's own texts (an input's Undo, Cut, Copy, Paste...) in the system's language, where Qt
    // has them (qt6-translations-l10n); otherwise they stay as Qt writes them.
    auto* qtTexts = new QTranslator(this);
    if (qtTexts->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
    else
        delete qtTexts;
    // The program ends through terminate() only; hiding the last visible window (a log-off,
    // a closed read window) must not end it behind the windows' backs.
    setQuitOnLastWindowClosed(false);
}

Application::~Application() {
    destroyForms();
    theApplication = nullptr;
}

Application* Application::instance() { return theApplication; }

void Application::setTitle(const QString& title) {
    title_ = title;
    setApplicationName(title);
}

void Application::terminate() {
    terminateRequested_ = true;
    emit terminating();
    // exit(), not quit(): Qt's quit() first asks every window to close and gives up when one
    // refuses, so closing the mailbox would not end the program while the login window refuses
    // its close for the signed-in user. Queued: the events already waiting are handled first.
    if (quitOnTerminate_)
        QMetaObject::invokeMethod(
            this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void Application::adopt(Form* form) {
    forms_.removeAll(QPointer<Form>());
    forms_.append(form);
}

void Application::destroyForms() {
    // The first form holds the store connection the others run over: it goes last.
    while (!forms_.isEmpty()) {
        QPointer<Form> form = forms_.takeLast();
        delete form.data();
    }
}

void Application::trackActivation(QObject* receiver, QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowActivate: {
            if (!receiver->isWidgetType()) return;
            auto* window = static_cast<QWidget*>(receiver);
            if (!window->isWindow()) return;
            if (window == current_) {
                // Activated again without having moved anywhere: nothing came before it.
                previous_ = nullptr;
                return;
            }
            previous_ = qobject_cast<Form*>(current_.data());
            current_ = window;
            break;
        }
        case QEvent::WindowDeactivate: {
            if (!receiver->isWidgetType()) return;
            auto* window = static_cast<QWidget*>(receiver);
            // A window that loses the activation without being hidden while no other window of
            // ours takes it: another program has the focus. A window being hidden also loses it
            // for a moment, before the next one of ours is activated; it stays the last active.
            if (window == current_ && !activeWindow() && !window->isHidden()) current_ = nullptr;
            break;
        }
        case QEvent::ApplicationStateChange:
            if (receiver == this &&
                static_cast<QApplicationStateChangeEvent*>(event)->applicationState() !=
                    Qt::ApplicationActive)
                current_ = nullptr;
            break;
        default:
            break;
    }
}

// Qt keeps a hidden control as its window's focus child when the window is not the active one
// (the login controls hidden under a new mailbox), and gives it the keys once the window is
// active again. The control lets the focus go as it hides.
static void releaseHiddenFocus(QObject* receiver, const QEvent* event) {
    if (event->type() != QEvent::Hide || !receiver->isWidgetType()) return;
    auto* widget = static_cast<QWidget*>(receiver);
    if (widget->isWindow()) return;
    QWidget* focused = widget->window()->focusWidget();
    if (focused && (focused == widget || widget->isAncestorOf(focused))) focused->clearFocus();
}

bool Application::notify(QObject* receiver, QEvent* event) {
    trackActivation(receiver, event);
    releaseHiddenFocus(receiver, event);
    // Last resort: handlers catch their own errors through guard(); anything still thrown here
    // is shown the same way instead of ending the program.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentException();
        if (lastResortHook_) lastResortHook_();
        return false;
    }
}

Application::LastResortHook Application::setLastResortHook(LastResortHook hook) {
    std::swap(hook, lastResortHook_);
    return hook;
}

}  // namespace korvana
