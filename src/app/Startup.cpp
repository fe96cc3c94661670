#include "app/Startup.h"

#include <QIcon>
#include <memory>

#include "accounts/UntKorvana.h"
#include "app/Navigator.h"
#include "store/Session.h"
#include "toolkit/Application.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Settings.h"
#include "toolkit/Windows.h"

// Resources live in a static library, so they are registered by hand.
static void registerResources() {
    Q_INIT_RESOURCE(korvana);
    Q_INIT_RESOURCE(app);
}

namespace korvana {

namespace {

// The flow between the windows of the running program.
std::unique_ptr<Navigator> navigator;

}  // namespace

void createWindows(Session& session) {
    registerResources();
    auto* app = Application::instance();
    app->setTitle(QStringLiteral("Korvana"));
    app->setWindowIcon(QIcon(QStringLiteral(":/korvana/korvana-icon.svg")));
    navigator = std::make_unique<Navigator>(session);
    navigator->createWindows();
}

void destroyWindows() {
    Windows::freeAll();
    navigator.reset();
}

bool storeCanBeWritten(Session& session) {
    const QString problem = session.store().writeAccessProblem();
    if (problem.isEmpty()) return true;
    MessageBox::error(problem);
    return false;
}

int runProgram(int argc, char** argv) {
    Application app(argc, argv);
    app.setTitle(QStringLiteral("Korvana"));
    // Outlives every window: each runs over its store.
    Session session(Settings::storeConnection());
    // A user outside the store's group could do nothing here: one box that says why, not one
    // per window and list.
    if (!storeCanBeWritten(session)) return 1;
    createWindows(session);
    FrmMain->showMaximized();
    const int code = app.exec();
    destroyWindows();
    return code;
}

}  // namespace korvana
