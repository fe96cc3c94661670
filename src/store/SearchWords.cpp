/*
 * Turns find-bar text into search words in one pass: a code point either extends the current word
 * or ends it, by its Unicode category alone.
 */
#include "store/SearchWords.h"

namespace korvana::SearchWords {

namespace {

bool isWordCharacter(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Other_PrivateUse:
            return true;
        default:
            return false;
    }
}

}  // namespace

QStringList split(const QString& typed) {
    const QString text = typed.left(kMaxTypedLength).normalized(QString::NormalizationForm_C);
    QStringList words;
    QString word;
    const auto flush = [&] {
        // The comma and the blank in "a, b" both flush, but the second finds nothing to add, so
        // two words result.
        if (!word.isEmpty() && words.size() < kMaxWords) words << word;
        word.clear();
    };
    // Taken as UTF-16 units, a letter outside the BMP would be two surrogates, which count as
    // separators.
    const QList<uint> points = text.toUcs4();
    for (const uint c : points) {
        if (isWordCharacter(c))
            word += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        else
            flush();
    }
    // Text ending in a word has no separator to flush it.
    flush();
    return words;
}

}  // namespace korvana::SearchWords
