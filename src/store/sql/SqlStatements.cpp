/*
 * Builds the text and the bound values of the statements that read, count, insert, change and
 * delete rows, and runs nothing itself. Text and values grow side by side: the order of the ?s
 * against the order of the values is the only link between them, so a step moved in one must be
 * moved in the other. The builders that take a selection share where(), which narrows by filter,
 * search, key position and key list. A limit is written into the text as a number, not bound.
 */
#include "store/sql/SqlStatements.h"

#include <algorithm>
#include <numeric>

#include "store/Filter.h"

namespace korvana::SqlStatements {

namespace {

QString name(const QString& identifier) { return Schema::quoteIdentifier(identifier); }

QString keyName(const TableDef& table) { return name(table.columns[table.keyColumn()].name); }

QString columnList(const TableDef& table, const QVector<int>& columns) {
    QStringList names;
    for (int i : columns) names << name(table.columns[i].name);
    return names.join(", ");
}

// The filter's conditions, each column compared with a placeholder. Grouped, so that a long
// filter stays within SQLite's expression depth of 1000.
QString filterTerm(const Selection& s, QVector<QVariant>& values) {
    // With 120 conditions the groups hold 50, 50 and 20, each in parentheses, so the depth grows
    // with the groups and one group's terms rather than with all the conditions. Up to 50 stay one
    // bare chain.
    constexpr int kGroup = 50;
    const QVector<FilterCondition>& conditions = s.conditions;
    QStringList groups;
    for (qsizetype start = 0; start < conditions.size(); start += kGroup) {
        QStringList terms;
        for (qsizetype i = start; i < std::min(start + kGroup, conditions.size()); ++i) {
            terms << name(s.table->columns[conditions[i].column].name) + " = ?";
            values << Filter::boundValue(conditions[i], *s.table);
        }
        groups << (conditions.size() > kGroup ? '(' + terms.join(" AND ") + ')'
                                              : terms.join(" AND "));
    }
    return groups.join(" AND ");
}

// " WHERE …" for what narrows the selection, or nothing.
QString where(const Selection& s, const SearchCondition& search, QVector<QVariant>& values) {
    QStringList parts;
    if (!s.conditions.isEmpty()) parts << filterTerm(s, values);
    if (!search.isEmpty()) {
        parts << search.sql;
        values << search.values;
    }
    if (s.after) {
        parts << keyName(*s.table) + " > ?";
        values << *s.after;
    }
    // A key list that is present but empty selects no row: PostgreSQL does not accept IN (), and
    // leaving the part out would select every row the other parts allow.
    if (s.keys) {
        QStringList marks;
        for (qint64 key : *s.keys) {
            marks << QStringLiteral("?");
            values << key;
        }
        parts << (marks.isEmpty() ? QStringLiteral("1 = 0")
                                  : keyName(*s.table) + " IN (" + marks.join(", ") + ')');
    }
    // With nothing to narrow by there is no WHERE, and an update or remove of such a selection
    // reaches the whole table.
    if (parts.isEmpty()) return {};
    // AND binds tighter than OR, so an OR inside one part would otherwise let in rows the other
    // parts exclude.
    if (parts.size() > 1) {
        for (QString& part : parts) part = '(' + part + ')';
    }
    return " WHERE " + parts.join(" AND ");
}

}  // namespace

QVector<int> columnsOf(const Selection& selection) {
    if (!selection.columns.isEmpty()) return selection.columns;
    QVector<int> all(selection.table->columns.size());
    std::iota(all.begin(), all.end(), 0);
    return all;
}

SqlStatement select(const Selection& s, const SearchCondition& search) {
    SqlStatement out;
    out.sql =
        QString("SELECT %1 FROM %2").arg(columnList(*s.table, columnsOf(s)), name(s.table->name));
    out.sql += where(s, search, out.values);
    out.sql += " ORDER BY ";
    if (s.orderBy >= 0) out.sql += name(s.table->columns[s.orderBy].name) + ", ";
    // The key comes last, so rows equal in the orderBy column still have a fixed order and a limit
    // has a definite place to cut.
    out.sql += keyName(*s.table);
    if (s.limit > 0) out.sql += QString(" LIMIT %1").arg(s.limit);
    return out;
}

// The selection's limit plays no part: 300 matching rows count as 300 even under a limit of 20.
SqlStatement count(const Selection& s, const SearchCondition& search) {
    SqlStatement out;
    out.sql = "SELECT count(*) FROM " + name(s.table->name);
    out.sql += where(s, search, out.values);
    return out;
}

SqlStatement insert(const TableDef& table, const QVector<int>& columns,
                    const QVector<QVariant>& values, const QVector<int>& returned) {
    SqlStatement out;
    // A row made only of defaults needs its own form, as an empty column list is not valid SQL.
    if (columns.isEmpty()) {
        out.sql = "INSERT INTO " + name(table.name) + " DEFAULT VALUES";
    } else {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i) marks << QStringLiteral("?");
        out.sql = QString("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(name(table.name), columnList(table, columns), marks.join(", "));
    }
    if (!returned.isEmpty()) out.sql += " RETURNING " + columnList(table, returned);
    out.values = values;
    return out;
}

// values holds one entry per column in the same order, and columns must not be empty, since SET
// needs an assignment. For two columns and key 7, the two values are bound first and 7 last, as
// the ? of WHERE ends the text.
SqlStatement update(const TableDef& table, qint64 key, const QVector<int>& columns,
                    const QVector<QVariant>& values) {
    QStringList sets;
    for (int i : columns) sets << name(table.columns[i].name) + " = ?";
    SqlStatement out;
    out.sql = QString("UPDATE %1 SET %2 WHERE %3 = ?")
                  .arg(name(table.name), sets.join(", "), keyName(table));
    out.values = values;
    out.values << key;
    return out;
}

SqlStatement deleteRow(const TableDef& table, qint64 key) {
    return {QString("DELETE FROM %1 WHERE %2 = ?").arg(name(table.name), keyName(table)), {key}};
}

SqlStatement update(const Selection& s, const SearchCondition& search, const QVector<int>& columns,
                    const QVector<QVariant>& values) {
    QStringList sets;
    for (int i : columns) sets << name(s.table->columns[i].name) + " = ?";
    SqlStatement out;
    // The SET values go in before where() appends its own, because the ?s of SET stand first in
    // the text.
    out.values = values;
    out.sql = QString("UPDATE %1 SET %2").arg(name(s.table->name), sets.join(", "));
    out.sql += where(s, search, out.values);
    return out;
}

SqlStatement remove(const Selection& s, const SearchCondition& search) {
    SqlStatement out;
    out.sql = "DELETE FROM " + name(s.table->name);
    out.sql += where(s, search, out.values);
    return out;
}

}  // namespace korvana::SqlStatements
