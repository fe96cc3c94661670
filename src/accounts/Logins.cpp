/*
 * Gives a login its one composed spelling, then judges code point by code point whether it may be
 * registered.
 */
#include "accounts/Logins.h"

#include "store/Schema.h"

namespace korvana::Logins {

QString normalised(const QString& login) { return login.normalized(QString::NormalizationForm_C); }

bool acceptable(const QString& login) {
    if (login.isEmpty()) return false;
    // Surrogate pairs are joined first, so a character beyond U+FFFF is judged whole.
    for (const char32_t c : login.toUcs4()) {
        switch (QChar::category(c)) {
            case QChar::Separator_Space:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Other_Surrogate:
                return false;
            default:
                break;
        }
        // Some invisible characters count as letters or marks and pass the switch; these ranges
        // include both ends.
        for (const Schema::CodeRange& r : Schema::invisibleInLogins()) {
            if (c >= r.first && c <= r.last) return false;
        }
    }
    return true;
}

}  // namespace korvana::Logins
