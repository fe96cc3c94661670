#include "messaging/UntLerMSG.h"

TFrmLerMSG* FrmLerMSG = nullptr;

TFrmLerMSG::TFrmLerMSG(QWidget* parent) : korvana::Form(parent) { setupUi(this); }

TFrmLerMSG::~TFrmLerMSG() = default;
