// Renders each window of the program offscreen over a small demo store and saves the pictures
// shown in the README: korvana-screenshots OUTDIR
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <cstdio>
#include <stdexcept>

#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "app/Navigator.h"
#include "app/Startup.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "messaging/UntPrin.h"
#include "store/PasswordHash.h"
#include "store/Session.h"
#include "store/StoreAdministration.h"
#include "store/TableView.h"
#include "toolkit/Application.h"
#include "toolkit/Named.h"
#include "toolkit/Settings.h"

namespace {

using korvana::Store;
using korvana::StoreAdministration;
using korvana::TableView;

// A window's control by its name, as the windows' layouts name them.
template <class T>
T* part(const QWidget* window, const char* name) {
    // A wrong name or type ends in an exception that main catches, so callers can dereference the
    // result without a null check.
    T* found = korvana::named<T>(window, name);
    if (!found) throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

// What a user's click on a control that is not a button (a label) sends.
void clickOn(QWidget* widget) {
    // The event needs the point twice, in the widget's own coordinates and in global ones; the
    // centre of the rectangle lies inside the label whatever its size.
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    // The fourth and fifth arguments are the button that changed and the buttons held after the
    // event. That is why the press gives the left button twice, while the release below gives
    // NoButton for the held ones.
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Sends the key straight to the widget, so it needs no keyboard focus. sendEvent returns only
// after the handler has run: if the press opens a modal window, the release goes out once that
// window has closed.
void pressEnter(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void addAccount(Store& store, const QString& nome, const QString& login, const QString& password) {
    TableView view(&store, QStringLiteral("TbCad"));
    view.open();
    view.append();
    view.field(QStringLiteral("Nome")).setAsString(nome);
    view.field(QStringLiteral("login")).setAsString(login);
    // The hash is what goes into the field, so the clear password is not written to the store. The
    // field values have to be set between append() and post().
    view.field(QStringLiteral("senha")).setAsString(korvana::PasswordHash::hash(password));
    view.post();
}

void addMessage(Store& store, const QString& from, const QString& to, const QString& subject,
                const QString& body, const QString& lida) {
    TableView view(&store, QStringLiteral("TBMsg"));
    view.open();
    view.append();
    view.field(QStringLiteral("Usuario")).setAsString(from);
    view.field(QStringLiteral("PARA")).setAsString(to);
    view.field(QStringLiteral("ASSUNTO")).setAsString(subject);
    view.field(QStringLiteral("MSG")).setAsString(body);
    view.field(QStringLiteral("LIDA")).setAsString(lida);
    view.post();
}

void makeDemoStore(const QString& path) {
    // The store has to exist before a session opens it. The session is local to this function and
    // ends on return, before main opens its own on the same file.
    StoreAdministration::forSetting(path)->create();
    korvana::Session session(path);
    Store& connection = session.store();
    const QString ana = QStringLiteral("ana@lindqor.com.br");
    const QString bruno = QStringLiteral("bruno@lindqor.com.br");
    const QString carla = QStringLiteral("carla@lindqor.com.br");
    // main logs in through the login window with this first account, so its login and password
    // must match the text typed there.
    addAccount(connection, QStringLiteral("Ana Souza"), ana, QStringLiteral("ana123"));
    addAccount(connection, QStringLiteral("Bruno Lima"), bruno, QStringLiteral("bruno123"));
    addAccount(connection, QStringLiteral("Carla Dias"), carla, QStringLiteral("carla123"));
    addMessage(
        connection, bruno, ana, QStringLiteral("Reunião de sexta"),
        QStringLiteral("Oi Ana,\nA reunião de sexta foi para as 15h na sala 2.\nAbraço,\nBruno"),
        QStringLiteral("N"));
    addMessage(connection, carla, ana, QStringLiteral("Relatório mensal"),
               QStringLiteral("Ana, o relatório de novembro já está na pasta compartilhada."),
               QStringLiteral("N"));
    addMessage(connection, carla, ana, QStringLiteral("Café"),
               QStringLiteral("Acabou o café da copa, alguém pode comprar?"), QStringLiteral("S"));
    // Together with "Relatório mensal" above, this gives Ana two messages containing "relatório",
    // the word main later types into the find bar as "relatorio".
    addMessage(connection, bruno, ana, QStringLiteral("Revisão do relatório anual"),
               QStringLiteral("Ana, pode revisar o relatório anual antes de sexta?"),
               QStringLiteral("N"));
    addMessage(connection, carla, ana, QStringLiteral("Almoço de fim de ano"),
               QStringLiteral("O almoço da equipe será no dia 20."), QStringLiteral("N"));
    addMessage(connection, ana, bruno, QStringLiteral("Férias"),
               QStringLiteral("Bruno, minhas férias começam dia 5."), QStringLiteral("N"));
}

bool save(QWidget* window, const QString& dir, const QString& name) {
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    // grab() renders the widget into a pixmap, which works without a real screen. A failed write
    // is reported and returned, not thrown, so main can go on to the next picture.
    const bool ok = window->grab().save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

// The tray icon as a panel shows it, with its tool tip above it (the real tool tip widget).
bool saveTray(const NewMessageAlerts& alerts, const QString& dir) {
    QToolTip::showText(QPoint(400, 300), alerts.toolTip());
    QCoreApplication::processEvents();
    // QToolTip offers no access to its widget, so it is looked up among the top-level widgets by
    // Qt's internal class name. The visibility test passes over a tip that is already hidden.
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
    if (!tip) {
        std::printf("FAILED the tray tool tip did not show\n");
        return false;
    }
    // The picture is taken before hideText(), because the widget belongs to Qt and may be gone
    // afterwards.
    const QPixmap tipPicture = tip->grab();
    QToolTip::hideText();
    constexpr int panel = 40, iconSize = 32, margin = 8;
    // For a 200 by 50 tip the picture is 200 + 16 + 24 = 240 wide and 50 + 8 + 40 = 98 high. The
    // panel strip starts at y = 58, and the icon lies at x = 240 - 8 - 24 - 32 = 176, y = 58 + 4 =
    // 62.
    const int width = tipPicture.width() + 2 * margin + 24;
    const int height = tipPicture.height() + margin + panel;
    QImage picture(width, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be filled before anything is painted on it.
    picture.fill(QColor(0xee, 0xee, 0xee));
    QPainter painter(&picture);
    const QRect strip(0, height - panel, width, panel);
    painter.fillRect(strip, QColor(0x3c, 0x3f, 0x41));
    const QRect icon(width - margin - 24 - iconSize, strip.top() + (panel - iconSize) / 2, iconSize,
                     iconSize);
    painter.drawPixmap(
        icon, alerts.icon()
                  .pixmap(iconSize * 2)
                  .scaled(iconSize, iconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // QRect::right() is left + width - 1. With the 200 wide tip that is 207, so the tip starts at
    // 207 + 8 - 200 = 15 and ends slightly to the right of the icon.
    painter.drawPixmap(icon.right() + 8 - tipPicture.width(), 0, tipPicture);
    // Painting has to be finished before the image is saved.
    painter.end();
    const QString file = QDir(dir).filePath(QStringLiteral("tray.png"));
    const bool ok = picture.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the application object is constructed, so this must come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    korvana::Application app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvana-screenshots OUTDIR\n");
        return 2;
    }
    // The pictures show what a Brazilian office sees, whatever this machine's locale.
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    // The directory is deleted with this object. It is declared before the session, so the session
    // is destroyed first and the demo file is no longer in use by then.
    QTemporaryDir temp;
    const QString store = temp.filePath(QStringLiteral("demo.db"));
    try {
        makeDemoStore(store);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvana-screenshots: %s\n", e.what());
        return 1;
    }
    // The variable must be set before reload(), so that the settings read next name the demo store
    // and not the user's own.
    qputenv("KORVANA_STORE", store.toUtf8());
    korvana::Settings::reload();
    korvana::Session session(korvana::Settings::storeConnection());
    korvana::createWindows(session);

    // The results are joined with &=, which does not short-circuit: a picture that fails still
    // lets the later ones be tried, and the exit code becomes 1.
    bool ok = true;
    try {
        FrmMain->resize(696, 480);
        FrmMain->show();
        // Halfway through the banner's second phase, so both bars show.
        for (int tick = 0; tick < 160; ++tick) FrmMain->Tick();
        // main never enters exec(), so pending layout and paint events are delivered by these
        // calls before a window is pictured.
        QCoreApplication::processEvents();
        ok &= save(FrmMain, outDir, QStringLiteral("login"));

        part<QLineEdit>(FrmMain, "TxtLogin")->setText(QStringLiteral("ana@lindqor.com.br"));
        part<QLineEdit>(FrmMain, "TxtSenha")->setText(QStringLiteral("ana123"));
        part<QPushButton>(FrmMain, "BdcAcessar")->click();
        QCoreApplication::processEvents();
        // Called by hand, like the ticks of the login window above, so the picture does not depend
        // on time passing.
        FrmPrin->Tick();
        QCoreApplication::processEvents();
        ok &= save(FrmPrin, outDir, QStringLiteral("mailbox"));
        ok &= saveTray(*part<NewMessageAlerts>(FrmPrin, "Alerts"), outDir);

        // The read window is modal: picture it from inside its loop, then close it.
        QTimer::singleShot(200, [&] {
            ok &= save(FrmLerMSG, outDir, QStringLiteral("read"));
            // Closing the window ends its modal loop; without this the pressEnter below would not
            // return.
            FrmLerMSG->close();
        });
        // The timer is already armed at this point. This call blocks while the read window is
        // open, so the picture has been taken when the next step starts.
        pressEnter(part<QWidget>(FrmPrin, "DBGNovas"));

        part<QPushButton>(FrmPrin, "BitBtn1")->click();
        QCoreApplication::processEvents();
        auto* recipients = part<korvana::DBLookupComboBox>(FrmEnviarMSG, "TxtLocUsu");
        // The recipient is found by text, so the order of the list does not matter.
        recipients->setCurrentIndex(recipients->findText(QStringLiteral("bruno@lindqor.com.br")));
        part<QLineEdit>(FrmEnviarMSG, "TxtAssunto")->setText(QStringLiteral("Reunião de sexta"));
        part<korvana::DBMemo>(FrmEnviarMSG, "TxtMSG")
            ->setPlainText(QStringLiteral("Combinado, estarei lá."));
        QCoreApplication::processEvents();
        ok &= save(FrmEnviarMSG, outDir, QStringLiteral("compose"));
        FrmEnviarMSG->close();

        // The find bar over "Novas", typed without the accent.
        FrmPrin->Tick();
        FrmPrin->OpenSearch();
        part<QLineEdit>(FrmPrin, "EdtBusca")->setText(QStringLiteral("relatorio"));
        QCoreApplication::processEvents();
        ok &= save(FrmPrin, outDir, QStringLiteral("search"));
        FrmPrin->CloseSearch();

        // Logging out comes first, because the registration window is opened from the login
        // window. Its link is a label with no click() of its own, hence clickOn.
        part<QPushButton>(FrmPrin, "LblLogout")->click();
        clickOn(part<QLabel>(FrmMain, "Label4"));
        QCoreApplication::processEvents();
        ok &= save(FrmCadUsu, outDir, QStringLiteral("registration"));
        FrmCadUsu->close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvana-screenshots: %s\n", e.what());
        ok = false;
    }

    QCoreApplication::processEvents();
    // The windows are destroyed while the session and the application, both locals of main, still
    // exist.
    korvana::destroyWindows();
    return ok ? 0 : 1;
}
