#include "messaging/UntEnviarMSG.h"

TFrmEnviarMSG* FrmEnviarMSG = nullptr;

TFrmEnviarMSG::TFrmEnviarMSG(QWidget* parent) : korvana::Form(parent) { setupUi(this); }

TFrmEnviarMSG::~TFrmEnviarMSG() = default;

// Scaffolding until the window is built.
void TFrmEnviarMSG::FormClose(korvana::CloseAction&) {}
void TFrmEnviarMSG::CloseAll() {}
