#pragma once

#include <QString>

namespace korvana::Settings {

// The settings: a built-in default, overridden by the environment; read once.
// KORVANA_STORE: store file path (or postgresql:// URI);
// default /var/lib/korvana/BD/LindqorBD.db
QString storeConnection();
// KORVANA_DOMAIN: "@" + the organisation's mail domain; default "@lindqor.com.br"
QString domainSuffix();
// KORVANA_EXAMPLE_LOGIN: default "fulano@lindqor.com.br"
QString exampleLogin();
// KORVANA_ALERTS: "0" turns off the tray icon, the taskbar alert and the desktop notification
// of new messages; default on
bool alertsEnabled();

// The default store location, whatever the environment says.
QString defaultStorePath();

// Reads the environment again (tests change it between cases).
void reload();

}  // namespace korvana::Settings
