#pragma once

#include <QString>

namespace korvana::StoreText {

// The longest text value the store takes: the driver hands text to SQLite as UTF-16, and SQLite
// takes at most 1,000,000,000 bytes per value.
constexpr qsizetype kMaxLength = 500'000'000;

// The text as the store keeps it, given the same way to every value written, every filter value
// and every look-up, so what is stored is what is read back and compared. Characters that a
// backend cannot keep as typed become U+FFFD: U+0000 (a server's text cannot hold it at all, so
// a file keeps the same), a lone surrogate (it would swallow the next character), U+FFFE and
// U+FFFF (read back as U+FFFD anyway), and a leading U+FEFF (taken as a byte-order mark:
// dropped, and a leading U+FFFE byte-swaps the whole value). Throws StoreError with
// tooLongText() for a text longer than kMaxLength.
QString normalised(const QString& text);

// What the user reads for a text longer than the store takes.
QString tooLongText();

}  // namespace korvana::StoreText
