/*
 * Changes only a login's Unicode form; lowering case is left to callers.
 */
#include "accounts/Logins.h"

namespace korvana::Logins {

QString normalised(const QString& login) { return login.normalized(QString::NormalizationForm_C); }

}  // namespace korvana::Logins
