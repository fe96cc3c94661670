/*
 * Parses the text of a filter into pairs of a column index and a value, and turns such a value
 * into the form it is compared in. parse() makes a Parser for the one call; it goes through the
 * text once, left to right, moving pos_ only forward, and stops with a StoreError at the first
 * thing it does not accept. quoted() writes a value as value() reads it back, so the two must keep
 * the same quote rule.
 */
#include "store/Filter.h"

#include "store/StoreError.h"
#include "store/StoreText.h"

namespace korvana::Filter {

QString quoted(const QString& value) {
    QString inner = value;
    // Done before the outer quotes go on, so that those stay single: D'Arc becomes 'D''Arc'.
    inner.replace('\'', "''");
    return '\'' + inner + '\'';
}

namespace {

class Parser {
public:
    Parser(const QString& text, const TableDef& table) : text_(text), table_(table) {}

    QVector<FilterCondition> run() {
        QVector<FilterCondition> out;
        skipBlanks();
        if (atEnd()) return out;
        for (;;) {
            // Tested before the next condition is read: a filter of exactly kMaxConditions has
            // already returned below.
            if (out.size() == kMaxConditions) {
                throw StoreError(QString("Filtro inválido: tem mais de %1 condições, e o máximo "
                                         "é %1")
                                     .arg(kMaxConditions),
                                 StoreError::Kind::Invalid);
            }
            out << condition();
            skipBlanks();
            if (atEnd()) return out;
            if (!keyword("and")) fail("esperava-se And entre as condições");
            skipBlanks();
            if (atEnd()) fail("falta uma condição depois de And");
        }
    }

private:
    FilterCondition condition() {
        const QString name = identifier();
        const int column = table_.indexOf(name);
        if (column < 0) {
            throw StoreError(QString("Filtro inválido \"%1\": a coluna %2 não existe na tabela %3")
                                 .arg(text_, name, table_.name),
                             StoreError::Kind::Invalid);
        }
        skipBlanks();
        if (!take('=')) fail(QString("falta \"=\" depois de %1").arg(name));
        skipBlanks();
        return {column, value()};
    }

    QString identifier() {
        const int start = pos_;
        while (!atEnd() && (text_[pos_].isLetterOrNumber() || text_[pos_] == '_')) ++pos_;
        if (pos_ == start) fail("esperava-se o nome de uma coluna");
        return text_.mid(start, pos_ - start);
    }

    QString value() {
        if (!take('\'')) fail("o valor deve estar entre aspas simples");
        QString out;
        for (;;) {
            if (atEnd()) fail("falta a aspa simples que fecha o valor");
            // For 'a''b' the second quote has another after it, so one is kept and both are
            // passed; the last has none after it and ends the value, a'b.
            const QChar c = text_[pos_++];
            if (c != '\'') {
                out += c;
            } else if (!atEnd() && text_[pos_] == '\'') {
                out += c;  // a doubled quote stands for one
                ++pos_;
            } else {
                return out;
            }
        }
    }

    bool keyword(const char* word) {
        const QString w = QString::fromLatin1(word);
        // Near the end mid() gives a shorter text, which cannot match, so no length check is
        // needed. No blank is asked for after the word: in A='1'AndB='2' the name B starts right
        // there.
        if (text_.mid(pos_, w.size()).compare(w, Qt::CaseInsensitive) != 0) return false;
        pos_ += static_cast<int>(w.size());
        return true;
    }

    bool take(QChar c) {
        if (atEnd() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    void skipBlanks() {
        while (!atEnd() && text_[pos_].isSpace()) ++pos_;
    }

    bool atEnd() const { return pos_ >= text_.size(); }

    [[noreturn]] void fail(const QString& why) const {
        throw StoreError(QString("Filtro inválido \"%1\": %2").arg(text_, why),
                         StoreError::Kind::Invalid);
    }

    // Held by reference: a Parser must not outlive the arguments of parse().
    const QString& text_;
    const TableDef& table_;
    int pos_ = 0;
};

}  // namespace

QVector<FilterCondition> parse(const QString& text, const TableDef& table) {
    return Parser(text, table).run();
}

QVariant boundValue(const FilterCondition& condition, const TableDef& table) {
    // The index is not checked here: the condition must come from parse() with this same table, as
    // the default column, -1, names none.
    const ColumnType type = table.columns[condition.column].type;
    if (type == ColumnType::AutoIncrement || type == ColumnType::Boolean) {
        // Compared as a number, as the column holds it.
        bool ok = false;
        const qint64 n = condition.value.trimmed().toLongLong(&ok);
        return ok ? QVariant(n) : QVariant(condition.value);
    }
    return QVariant(StoreText::normalised(condition.value));
}

}  // namespace korvana::Filter
