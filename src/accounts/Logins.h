#pragma once

#include <QString>

namespace korvana::Logins {

// A login as it is registered and searched for: in Unicode composed form (NFC), so that an
// accented letter typed as one character or as a letter followed by its combining accent is the
// same login. Logins stored before keep the form they have.
QString normalised(const QString& login);

}  // namespace korvana::Logins
