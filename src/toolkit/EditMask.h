#pragma once

#include <QChar>
#include <QString>
#include <QVector>

namespace korvana {

// An edit mask of the form "!##\/##\/##;1;_": positions and literals, whether the literals are
// kept in the text, and the character shown for an empty position while editing. The program
// reads the text with a blank in every empty position; Qt's input mask does the typing.
class EditMask {
public:
    struct Position {
        bool literal = false;
        QChar ch;  // the literal, or the Qt mask character of the position
    };

    EditMask() = default;
    // dateSeparator, when given, replaces the "/" literals (a date column shows the locale's).
    static EditMask parse(const QString& mask, QChar dateSeparator = QChar());

    bool isEmpty() const { return positions_.isEmpty(); }
    int length() const { return static_cast<int>(positions_.size()); }
    int slotCount() const;
    QChar editBlank() const { return editBlank_; }

    // Qt input mask showing blank in the empty positions.
    QString qtMask(QChar blank) const;
    // Text the program reads from what the input shows (display uses blank for empty positions).
    QString programText(const QString& display, QChar blank) const;
    // What the input gets (QLineEdit::setText) to show a text in the program's form.
    QString displayText(const QString& programText, QChar blank) const;
    // The program's text of an input with no position filled.
    QString blankText() const { return programText(QString(), QChar(u' ')); }
    // True when no position of a program text is filled.
    bool isBlank(const QString& programText) const;
    // False when a digit position of what the input shows holds a number character other than
    // 0-9: Qt's mask takes any (superscripts, fractions, other scripts), the program does not.
    bool digitsAreAscii(const QString& display) const;

private:
    QVector<Position> positions_;
    bool keepLiterals_ = true;
    QChar editBlank_ = u'_';
};

}  // namespace korvana
