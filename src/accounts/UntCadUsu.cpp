#include "accounts/UntCadUsu.h"

TFrmCadUsu* FrmCadUsu = nullptr;

TFrmCadUsu::TFrmCadUsu(QWidget* parent) : korvana::Form(parent) { setupUi(this); }

TFrmCadUsu::~TFrmCadUsu() = default;

// Scaffolding until the window is built.
void TFrmCadUsu::FormActivate() {}
void TFrmCadUsu::FormClose(korvana::CloseAction&) {}
