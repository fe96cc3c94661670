#include "app/Startup.h"

#include <QIcon>

#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "messaging/UntPrin.h"
#include "store/Store.h"
#include "toolkit/Application.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Settings.h"

// Resources live in a static library, so they are registered by hand.
static void registerResources() {
    Q_INIT_RESOURCE(korvana);
    Q_INIT_RESOURCE(app);
}

namespace korvana {

void createWindows() {
    registerResources();
    auto* app = Application::instance();
    app->setTitle(QStringLiteral("Korvana"));
    app->setWindowIcon(QIcon(QStringLiteral(":/korvana/korvana-icon.svg")));
    FrmMain = new TFrmMain();
    // Created hidden and never shown: every later opening makes a new instance.
    FrmPrin = new TFrmPrin();
    FrmCadUsu = new TFrmCadUsu();
    FrmEnviarMSG = new TFrmEnviarMSG();
    FrmLerMSG = new TFrmLerMSG();
}

void destroyWindows() {
    Application::instance()->destroyForms();
    FrmMain = nullptr;
    FrmPrin = nullptr;
    FrmCadUsu = nullptr;
    FrmEnviarMSG = nullptr;
    FrmLerMSG = nullptr;
}

bool storeCanBeWritten() {
    const QString problem = Store::forSetting(Settings::storeConnection())->writeAccessProblem();
    if (problem.isEmpty()) return true;
    MessageBox::error(problem);
    return false;
}

int runProgram(int argc, char** argv) {
    Application app(argc, argv);
    app.setTitle(QStringLiteral("Korvana"));
    // A user outside the store's group could do nothing here: one box that says why, not one
    // per window and list.
    if (!storeCanBeWritten()) return 1;
    createWindows();
    FrmMain->showMaximized();
    const int code = app.exec();
    destroyWindows();
    return code;
}

}  // namespace korvana
