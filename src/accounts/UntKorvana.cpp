#include "accounts/UntKorvana.h"

TFrmMain* FrmMain = nullptr;

TFrmMain::TFrmMain(QWidget* parent) : korvana::Form(parent) { setupUi(this); }

TFrmMain::~TFrmMain() = default;

// Scaffolding until the window is built.
void TFrmMain::FormShow() {}
void TFrmMain::FormActivate() {}
void TFrmMain::FormCloseQuery(bool&) {}
