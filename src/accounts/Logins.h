#pragma once

#include <QString>

namespace korvana::Logins {

// A login as it is registered and searched for: in Unicode composed form (NFC), so that an
// accented letter typed as one character or as a letter followed by its combining accent is the
// same login. Logins stored before keep the form they have.
QString normalised(const QString& login);

// Whether login may be registered: not empty, and without blanks, controls, format or other
// invisible characters (Schema::invisibleInLogins), so that no two logins read alike. A server
// refuses any other, and also one not in lower case and composed form.
bool acceptable(const QString& login);

}  // namespace korvana::Logins
