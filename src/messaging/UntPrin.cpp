#include "messaging/UntPrin.h"

TFrmPrin* FrmPrin = nullptr;

TFrmPrin::TFrmPrin(QWidget* parent) : korvana::Form(parent) { setupUi(this); }

TFrmPrin::~TFrmPrin() = default;

// Scaffolding until the window is built.
void TFrmPrin::FormShow() {}
void TFrmPrin::FormActivate() {}
void TFrmPrin::FormClose(korvana::CloseAction&) {}
