#include "app/Startup.h"

#include "accounts/UntCadUsu.h"
#include "accounts/UntKorvana.h"
#include "messaging/UntEnviarMSG.h"
#include "messaging/UntLerMSG.h"
#include "messaging/UntPrin.h"
#include "toolkit/Application.h"

namespace korvana {

void createWindows() {
    Application::instance()->setTitle(QStringLiteral("Korvana"));
    FrmMain = new TFrmMain();
    // Created hidden and never shown: every later opening makes a new instance.
    FrmPrin = new TFrmPrin();
    FrmCadUsu = new TFrmCadUsu();
    FrmEnviarMSG = new TFrmEnviarMSG();
    FrmLerMSG = new TFrmLerMSG();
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
