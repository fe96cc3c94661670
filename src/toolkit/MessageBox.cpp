#include "toolkit/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "toolkit/Application.h"

namespace korvana {

namespace {

// Counters rather than flags, because boxes can nest: the event loop of one box can run a timer
// that shows another.
int showing = 0;
int showingError = 0;

// Counts a box as open for as long as it is shown or answered, even if answering throws.
class ShowingScope {
public:
    explicit ShowingScope(bool error) : error_(error) {
        ++showing;
        if (error_) ++showingError;
    }
    ~ShowingScope() {
        --showing;
        if (error_) --showingError;
    }
    ShowingScope(const ShowingScope&) = delete;
    ShowingScope& operator=(const ShowingScope&) = delete;

private:
    bool error_;
};

QMessageBox::Icon toQt(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Information:
            return QMessageBox::Information;
        case BoxIcon::Warning:
            return QMessageBox::Warning;
        case BoxIcon::Error:
            return QMessageBox::Critical;
        case BoxIcon::Question:
            return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

const QString programTitle = QStringLiteral("Lindqor Software");

BoxAnswer execReal(const BoxRecord& box) {
    // Parented to the active window so it stays above windows that are on top.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent) parent = QApplication::activeWindow();
    // exec() runs an event loop in which the parent may be destroyed and take the dialog along;
    // the QPointer then turns null.
    QPointer<QMessageBox> dialog = new QMessageBox(parent);
    dialog->setIcon(toQt(box.icon));
    dialog->setWindowTitle(box.title);
    dialog->setTextFormat(Qt::PlainText);
    dialog->setText(box.text);
    QPushButton* ok = dialog->addButton(QMessageBox::Ok);
    QPushButton* cancel = nullptr;
    if (box.buttons == BoxButtons::OkCancel) {
        cancel = dialog->addButton(QMessageBox::Cancel);
        dialog->setEscapeButton(cancel);
    } else {
        dialog->setEscapeButton(ok);
    }
    dialog->setDefaultButton(ok);
    dialog->exec();
    // Gone with its parent: the answer is the one Escape would have given.
    if (!dialog) return cancel ? BoxAnswer::Cancel : BoxAnswer::Ok;
    const bool cancelled = cancel && dialog->clickedButton() == cancel;
    delete dialog;
    return cancelled ? BoxAnswer::Cancel : BoxAnswer::Ok;
}

}  // namespace

void MessageBox::information(const QString& text) {
    show({programTitle, text, BoxIcon::Information, BoxButtons::Ok});
}

void MessageBox::warning(const QString& text) {
    show({programTitle, text, BoxIcon::Warning, BoxButtons::Ok});
}

void MessageBox::error(const QString& text) {
    const Application* app = Application::instance();
    const QString title = app ? app->title() : QCoreApplication::applicationName();
    show({title, withFullStop(text), BoxIcon::Error, BoxButtons::Ok});
}

bool MessageBox::confirm(const QString& text) {
    return show({QStringLiteral("Confirm"), text, BoxIcon::Question, BoxButtons::OkCancel}) !=
           BoxAnswer::Cancel;
}

BoxAnswer MessageBox::show(const BoxRecord& box) {
    ShowingScope scope(box.icon == BoxIcon::Error);
    // A copy: the recorder may replace itself while answering.
    if (const Application* app = Application::instance())
        if (Recorder r = app->boxRecorder()) return r(box);
    return execReal(box);
}

QString MessageBox::withFullStop(const QString& text) {
    // Compared by code: "Falhou!" ends in U+0021, below the full stop's U+002E, and stays as it
    // is, while "Falhou" gets its full stop.
    if (text.isEmpty() || text.back().unicode() <= u'.') return text;
    return text + u'.';
}

void MessageBox::errorLater(QObject* context, const QString& text) {
    // The text is captured by copy, since the caller's string may be gone when the timer fires.
    QTimer::singleShot(0, context, [text] { error(text); });
}

bool MessageBox::isShowing() { return showing > 0; }

bool MessageBox::isShowingError() { return showingError > 0; }

}  // namespace korvana
