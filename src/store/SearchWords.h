#pragma once

#include <QString>
#include <QStringList>

namespace korvana::SearchWords {

// The most words one search takes; the rest of what was typed is left out.
constexpr int kMaxWords = 16;
// The longest text the find bar takes.
constexpr int kMaxTypedLength = 200;

// The words of what was typed in the find bar: the runs of letters, digits and combining marks
// (composed first, so that "reunião" typed either way is one word), at most kMaxWords. Anything
// else (blanks, quotes, operators, punctuation) only separates words: it never reaches a store
// as query syntax.
QStringList split(const QString& typed);

}  // namespace korvana::SearchWords
