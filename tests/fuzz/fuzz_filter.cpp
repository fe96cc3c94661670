// Fuzz target for the filter parser (libFuzzer's entry point). Built with clang by `make fuzz`;
// `make test` replays the corpus through the same function (filter_corpus).
//
// Invariants checked on every input, for both tables:
// - the parser returns conditions or throws StoreError, nothing else, and never more than
//   Filter::kMaxConditions conditions;
// - conditions written back with Filter::quoted parse to the same conditions, and the input as
//   one value quoted with Filter::quoted parses back to itself;
// - the SQL made from a filter holds only the table's column names, "=", placeholders, AND and
//   parentheses, one placeholder per condition, and SQLite prepares and runs it;
// - StoreText::normalised keeps the length, leaves nothing it would replace, and changes
//   nothing the second time.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <cstdlib>

#include "store/Filter.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/StoreText.h"
#include "store/file/FileStore.h"
#include "store/sql/SqlStatements.h"

using namespace korvana;

namespace {

[[noreturn]] void broken(const char* what, const QString& detail) {
    std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

QSqlDatabase& memoryStore() {
    static QSqlDatabase db = [] {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "fuzz");
        d.setDatabaseName(":memory:");
        if (!d.open()) broken("in-memory store", d.lastError().text());
        for (const QString& sql : FileStore::migrationStatements(0)) {
            QSqlQuery q(d);
            if (!q.exec(sql)) broken("schema", q.lastError().text());
        }
        return d;
    }();
    return db;
}

QString written(const QVector<FilterCondition>& conditions, const TableDef& table) {
    QStringList terms;
    for (const FilterCondition& c : conditions) {
        terms << table.columns[c.column].name + "=" + Filter::quoted(c.value);
    }
    return terms.join("And");
}

void checkSql(const QVector<FilterCondition>& conditions, const TableDef& table) {
    Selection selection;
    selection.table = &table;
    selection.conditions = conditions;
    const SqlStatement statement = SqlStatements::count(selection, {});
    const QString head = "SELECT count(*) FROM " + Schema::quoteIdentifier(table.name);
    if (!statement.sql.startsWith(head)) broken("SQL head", statement.sql.left(80));
    QString where = statement.sql.mid(head.size());
    if (!conditions.isEmpty()) {
        if (!where.startsWith(" WHERE ")) broken("SQL WHERE", statement.sql.left(80));
        where = where.mid(7);
    }
    static const QRegularExpression token(R"(\s*("(?:[^"]|"")*"|=|\?|AND|\(|\))\s*)");
    int at = 0, marks = 0;
    while (at < where.size()) {
        const auto m = token.match(where, at, QRegularExpression::NormalMatch,
                                   QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch() || m.capturedLength() == 0) broken("SQL token", where.mid(at, 80));
        const QString t = m.captured(1);
        if (t.startsWith('"')) {
            const QString name = t.mid(1, t.size() - 2).replace("\"\"", "\"");
            const int column = table.indexOf(name);
            if (column < 0 || table.columns[column].name != name) broken("SQL column", name);
        }
        if (t == "?") ++marks;
        at += static_cast<int>(m.capturedLength());
    }
    if (marks != conditions.size()) broken("one placeholder per condition", where.left(200));
    if (conditions.isEmpty()) return;

    QSqlQuery q(memoryStore());
    if (!q.prepare(statement.sql)) broken("SQLite prepares the filter", q.lastError().text());
    if (statement.values.size() != conditions.size()) broken("one value per condition", where);
    for (int i = 0; i < statement.values.size(); ++i) q.bindValue(i, statement.values[i]);
    if (!q.exec()) broken("SQLite runs the filter", q.lastError().text());
    q.finish();
}

void checkNormalised(const QString& text) {
    const QString once = StoreText::normalised(text);
    if (once.size() != text.size()) broken("normalised keeps the length", text.left(80));
    if (StoreText::normalised(once) != once) broken("normalised twice", text.left(80));
    for (qsizetype i = 0; i < once.size(); ++i) {
        const char16_t c = once[i].unicode();
        const bool pairHigh = QChar::isHighSurrogate(c) && i + 1 < once.size() &&
                              QChar::isLowSurrogate(once[i + 1].unicode());
        const bool pairLow =
            QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(once[i - 1].unicode());
        if (c >= 0xFFFE || (c == 0xFEFF && i == 0) ||
            (QChar::isSurrogate(c) && !pairHigh && !pairLow)) {
            broken("normalised leaves a character the driver cannot keep", text.left(80));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const TableDef* table : Schema::tables()) {
        QVector<FilterCondition> conditions;
        try {
            conditions = Filter::parse(text, *table);
        } catch (const StoreError&) {
            continue;
        }
        if (conditions.size() > Filter::kMaxConditions) broken("condition limit", text.left(80));
        QVector<FilterCondition> again;
        try {
            again = Filter::parse(written(conditions, *table), *table);
        } catch (const StoreError& e) {
            broken("written back conditions parse", e.text().left(200));
        }
        if (again != conditions) broken("written back conditions parse the same", text.left(80));
        checkSql(conditions, *table);
    }

    // The whole input as one value, alone and after another condition.
    for (const QString& filter :
         {"Login=" + Filter::quoted(text), "Nome='x' And login = " + Filter::quoted(text)}) {
        QVector<FilterCondition> conditions;
        try {
            conditions = Filter::parse(filter, Schema::tbCad());
        } catch (const StoreError& e) {
            broken("a quoted value parses", e.text().left(200));
        }
        if (conditions.isEmpty() || conditions.last().value != text) {
            broken("a quoted value parses back to itself", text.left(80));
        }
    }
    checkNormalised(text);
    return 0;
}
