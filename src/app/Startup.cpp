#include "app/Startup.h"

#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "messaging/UntPrin.h"
#include "toolkit/Application.h"

namespace korvana {

void createWindows() {
    auto* app = Application::instance();
    app->setTitle(QStringLiteral("Korvana"));
    FrmMain = new TFrmMain();
    app->adopt(FrmMain);
    // Created hidden and never shown: every later opening makes a new instance.
    FrmPrin = new TFrmPrin();
    app->adopt(FrmPrin);
    FrmCadUsu = new TFrmCadUsu();
    app->adopt(FrmCadUsu);
    FrmEnviarMSG = new TFrmEnviarMSG();
    app->adopt(FrmEnviarMSG);
    FrmLerMSG = new TFrmLerMSG();
    app->adopt(FrmLerMSG);
}

int runProgram(int argc, char** argv) {
    Application app(argc, argv);
    createWindows();
    FrmMain->showMaximized();
    const int code = app.exec();
    app.destroyForms();
    return code;
}

}  // namespace korvana
