#include "store/StoreText.h"

#include <QLocale>

#include "store/StoreError.h"

namespace korvana::StoreText {

namespace {

constexpr char16_t kReplacement = u'\uFFFD';

// Whether the unit at i cannot go to the driver as it is.
bool unkept(const QString& text, qsizetype i) {
    const char16_t c = text[i].unicode();
    if (c == 0) return true;
    if (c < 0xD800) return false;
    if (c >= 0xFFFE) return true;
    if (c == 0xFEFF) return i == 0;
    if (QChar::isHighSurrogate(c)) {
        return i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode());
    }
    if (QChar::isLowSurrogate(c)) {
        return i == 0 || !QChar::isHighSurrogate(text[i - 1].unicode());
    }
    return false;
}

}  // namespace

QString tooLongText() {
    return QString(
               "O texto é grande demais para o banco de mensagens: ele guarda textos de até "
               "%1 caracteres")
        .arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(kMaxLength));
}

QString normalised(const QString& text) {
    if (text.size() > kMaxLength) throw StoreError(tooLongText(), StoreError::Kind::Invalid);
    qsizetype i = 0;
    while (i < text.size() && !unkept(text, i)) ++i;
    if (i == text.size()) return text;  // the usual case: no copy
    QString out = text;
    for (; i < out.size(); ++i) {
        // Decided on the original text: a replaced unit must not change how the next is read.
        if (unkept(text, i)) out[i] = QChar(kReplacement);
    }
    return out;
}

}  // namespace korvana::StoreText
