/*
 * Turns a mask string into a list of positions and converts text between the form the input shows
 * and the form the program keeps. The shown form has one character per position, literals
 * included. The program's form has a space for an empty position and holds the literals only when
 * keepLiterals_ is set. The conversions walk the same list, so both forms stay aligned with it.
 */
#include "toolkit/EditMask.h"

namespace korvana {

namespace {

// Characters with a meaning of their own in a Qt input mask; as literals they are escaped.
bool isQtMaskMeta(QChar c) { return QStringLiteral("AaNnXx90DdHhBb#><!{}[]\\").contains(c); }

// Position characters of the mask format mapped to Qt's ("0" and "9" swap their meaning).
QChar qtPosition(QChar c) {
    switch (c.unicode()) {
        case '#':
            return u'#';
        case '0':
            return u'9';
        case '9':
            return u'0';
        case 'L':
            return u'A';
        case 'l':
            return u'a';
        case 'A':
            return u'N';
        case 'a':
            return u'n';
        case 'C':
            return u'X';
        case 'c':
            return u'x';
        // A null character tells parse() to take the character as a literal.
        default:
            return QChar();
    }
}

}  // namespace

EditMask EditMask::parse(const QString& mask, QChar dateSeparator) {
    EditMask result;
    // Fields: the positions, whether literals are kept, the blank shown while editing.
    int end = -1;
    // Finds the first semicolon that is not escaped, stepping over the character after a
    // backslash, so an escaped semicolon stays in the body.
    for (int i = 0; i < mask.size(); ++i) {
        if (mask.at(i) == u'\\') {
            ++i;
        } else if (mask.at(i) == u';') {
            end = i;
            break;
        }
    }
    const QString body = end < 0 ? mask : mask.left(end);
    if (end >= 0) {
        const QStringList rest = mask.mid(end + 1).split(u';');
        // An empty or absent field keeps its default: literals kept, underscore as blank. Any text
        // but "0" keeps the literals.
        if (!rest.isEmpty() && !rest.at(0).isEmpty()) result.keepLiterals_ = rest.at(0) != u"0";
        if (rest.size() > 1 && !rest.at(1).isEmpty()) result.editBlank_ = rest.at(1).at(0);
    }
    for (int i = 0; i < body.size(); ++i) {
        QChar c = body.at(i);
        Position position;
        if (c == u'!' || c == u'>' || c == u'<') continue;  // no meaning for the text kept
        // The escaped character is a literal even if it is a position character. A backslash at
        // the very end has nothing to escape and becomes a literal itself.
        if (c == u'\\' && i + 1 < body.size()) {
            position.literal = true;
            position.ch = body.at(++i);
        } else if (const QChar qt = qtPosition(c); !qt.isNull()) {
            position.ch = qt;
        } else {
            position.literal = true;
            position.ch = c;
        }
        // Applies to escaped and plain slashes alike: "##\/##" with "." as separator shows as
        // "##.##".
        if (position.literal && position.ch == u'/' && !dateSeparator.isNull())
            position.ch = dateSeparator;
        result.positions_ << position;
    }
    return result;
}

int EditMask::slotCount() const {
    int count = 0;
    for (const Position& p : positions_)
        if (!p.literal) ++count;
    return count;
}

QString EditMask::qtMask(QChar blank) const {
    QString mask;
    for (const Position& p : positions_) {
        // Without the backslash Qt would read a literal such as "A" as a position to fill.
        if (p.literal && isQtMaskMeta(p.ch)) mask += u'\\';
        mask += p.ch;
    }
    return mask + u';' + blank;
}

QString EditMask::programText(const QString& display, QChar blank) const {
    QString text;
    for (int i = 0; i < positions_.size(); ++i) {
        const Position& p = positions_.at(i);
        if (p.literal) {
            if (keepLiterals_) text += p.ch;
        } else {
            // The display is indexed by position, so it must include the literals. With "_" as
            // blank, "12/__" gives "12/" and two spaces, or "12" and two spaces when literals are
            // dropped. A display that is too short counts as blank from its end on.
            const QChar c = i < display.size() ? display.at(i) : blank;
            text += c == blank ? QChar(u' ') : c;
        }
    }
    return text;
}

// The reverse of programText(): source moves past a literal only if the text contains it. Under
// "##/##" both "12/03" with literals kept and "1203" without them show as "12/03". Missing
// characters and spaces show as blank.
QString EditMask::displayText(const QString& programText, QChar blank) const {
    QString display;
    int source = 0;
    for (const Position& p : positions_) {
        if (p.literal) {
            display += p.ch;
            if (keepLiterals_) ++source;
        } else {
            const QChar c = source < programText.size() ? programText.at(source) : QChar(u' ');
            display += c == u' ' ? blank : c;
            ++source;
        }
    }
    return display;
}

// Walks the text as displayText() does, so kept literals do not count as filled. An empty text is
// blank.
bool EditMask::isBlank(const QString& programText) const {
    int source = 0;
    for (const Position& p : positions_) {
        if (p.literal) {
            if (keepLiterals_) ++source;
            continue;
        }
        if (source < programText.size() && programText.at(source) != u' ') return false;
        ++source;
    }
    return true;
}

bool EditMask::digitsAreAscii(const QString& display) const {
    for (int i = 0; i < positions_.size() && i < display.size(); ++i) {
        const Position& p = positions_.at(i);
        const QChar c = display.at(i);
        // Only digit positions are checked, by their Qt mask characters; letter positions and
        // literals may hold other number characters.
        const bool digitPosition = !p.literal && (p.ch == u'#' || p.ch == u'9' || p.ch == u'0');
        if (digitPosition && c.isNumber() && (c < u'0' || c > u'9')) return false;
    }
    return true;
}

}  // namespace korvana
