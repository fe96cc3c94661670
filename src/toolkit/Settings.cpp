#include "toolkit/Settings.h"

#include "store/Schema.h"

namespace korvana::Settings {

namespace {

struct Values {
    QString store;
    QString domain;
    QString exampleLogin;
    bool alerts = true;
};

// An empty variable counts as unset: an empty store path or domain is never meant.
QString fromEnvironment(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

Values read() {
    const QString domain = fromEnvironment("KORVANA_DOMAIN", QStringLiteral("@lindqor.com.br"));
    // The example is a user name followed by the suffix, so it follows the domain setting.
    return {fromEnvironment("KORVANA_STORE", defaultStorePath()), domain,
            fromEnvironment("KORVANA_EXAMPLE_LOGIN", QStringLiteral("fulano") + domain),
            fromEnvironment("KORVANA_ALERTS", QStringLiteral("1")) != QStringLiteral("0")};
}

Values& values() {
    static Values cached = read();
    return cached;
}

}  // namespace

QString storeConnection() { return values().store; }

QString domainSuffix() { return values().domain; }

QString exampleLogin() { return values().exampleLogin; }

bool alertsEnabled() { return values().alerts; }

QString defaultStorePath() { return Schema::defaultStorePath(); }

void reload() { values() = read(); }

}  // namespace korvana::Settings
