/*
 * Holds the program's description of its tables, columns and indexes, with the helpers that cut
 * texts, quote names and compare a store's columns with it. The definitions are local statics,
 * built at first use and then shared: tables() points at the very objects that tbCad() and tbMsg()
 * return, and find() hands out those pointers. The order of the columns is part of the
 * description, since columnsFit() compares names position by position.
 */
#include "store/Schema.h"

#include <QHash>

namespace korvana {

QString ColumnDef::cut(const QString& text) const {
    // size() counts UTF-16 units, never fewer than the characters, so a text this short surely
    // fits and needs no counting.
    if (type != ColumnType::Text || width <= 0 || text.size() <= width) return text;
    int points = 0;
    qsizetype i = 0;
    while (i < text.size() && points < width) {
        // With width 2, a letter, a surrogate pair and a letter are 4 units: i goes to 1, then to
        // 3, and the pair stays whole. Half a pair on its own counts as one character.
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        i += pair ? 2 : 1;
        ++points;
    }
    return text.left(i);
}

int TableDef::indexOf(const QString& column) const {
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

int TableDef::keyColumn() const {
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].type == ColumnType::AutoIncrement) return i;
    }
    return -1;
}

namespace Schema {

namespace {

ColumnDef text(const QString& name, int width) { return {name, ColumnType::Text, width}; }
ColumnDef column(const QString& name, ColumnType type) { return {name, type, 0}; }

}  // namespace

const TableDef& tbCad() {
    static const TableDef def{"TbCad",
                              {
                                  column("Cod", ColumnType::AutoIncrement),
                                  text("Nome", 80),
                                  column("DtNasc", ColumnType::DateTime),
                                  text("login", 30),
                                  text("senha", 128),  // the Argon2id encoding is under 128
                                  text("End", 50),
                                  text("CEP", 9),
                                  text("Bairro", 50),
                                  text("Cidade", 50),
                                  column("Conf", ColumnType::Boolean),
                              }};
    return def;
}

const TableDef& tbMsg() {
    // DATA is written out in full because column() leaves utc and nowByDefault false, and this
    // column needs both.
    static const TableDef def{"TBMsg",
                              {
                                  column("ID", ColumnType::AutoIncrement),
                                  text("Usuario", 80),
                                  text("PARA", 80),
                                  text("ASSUNTO", 100),
                                  column("MSG", ColumnType::Memo),
                                  text("LIDA", 1),
                                  {"DATA", ColumnType::DateTime, 0, true, true},
                              }};
    return def;
}

const QVector<const TableDef*>& tables() {
    static const QVector<const TableDef*> all{&tbCad(), &tbMsg()};
    return all;
}

const TableDef* find(const QString& tableName) {
    for (const TableDef* t : tables()) {
        if (t->name.compare(tableName, Qt::CaseInsensitive) == 0) return t;
    }
    return nullptr;
}

const QVector<IndexDef>& indexes() {
    // Each list's filter columns first, then the key (its order) and every column it shows: a
    // list is read from its index alone, never from the rows with their bodies.
    static const QVector<IndexDef> all{
        {"IxTBMsgParaLidaLista", "TBMsg", {"PARA", "LIDA", "ID", "DATA", "Usuario", "ASSUNTO"}},
        {"IxTBMsgUsuarioLista", "TBMsg", {"Usuario", "ID", "DATA", "PARA", "ASSUNTO", "LIDA"}},
    };
    return all;
}

const QStringList& formerIndexes() {
    static const QStringList names{"IxTBMsgParaLida", "IxTBMsgUsuario"};
    return names;
}

QString createIndexSql(const IndexDef& index) {
    QStringList columns;
    // Quoted because PostgreSQL folds bare names to lower case: PARA would be looked up as para.
    for (const QString& c : index.columns) columns << quoteIdentifier(c);
    return QString("CREATE INDEX %1 ON %2 (%3)")
        .arg(quoteIdentifier(index.name), quoteIdentifier(index.table), columns.join(", "));
}

const QStringList& noticeColumns(const TableDef& table) {
    static const QStringList msg{"ID", "Usuario", "PARA", "LIDA"};
    static const QStringList cad{"Cod", "login"};
    // Told apart by address, not by name: any object other than the one tbMsg() returns, even a
    // copy of it, gets the columns of TbCad.
    return &table == &tbMsg() ? msg : cad;
}

QString triggerName(const TableDef& table) { return "TgNotify" + table.name; }

const QVector<CodeRange>& invisibleInLogins() {
    // Both ends belong to a range, so a single character has the same value twice. The ranges
    // ascend without overlapping. The last ones lie above 0xFFFF, so a text has to be compared by
    // code points, not by UTF-16 units.
    static const QVector<CodeRange> ranges{
        {0x0000, 0x0020},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
        {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x1680, 0x1680},
        {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x2000, 0x200F},   {0x2028, 0x202F},
        {0x205F, 0x206F},   {0x2800, 0x2800},   {0x3000, 0x3000},   {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},
        {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    return ranges;
}

QString quoteIdentifier(const QString& name) {
    QString inner = name;
    // A quote inside is doubled, so that it does not end the name: a"b becomes "a""b".
    inner.replace('"', "\"\"");
    return '"' + inner + '"';
}

QString defaultStorePath() { return QStringLiteral("/var/lib/korvana/BD/LindqorBD.db"); }

bool columnsFit(const TableDef& table, const QStringList& columns, int version, int known) {
    // The first version's columns, as every store made before the version has them: fixed here,
    // whatever the program's own columns become.
    static const QHash<QString, QStringList> first{
        {"TbCad",
         {"Cod", "Nome", "DtNasc", "login", "senha", "End", "CEP", "Bairro", "Cidade", "Conf"}},
        {"TBMsg", {"ID", "Usuario", "PARA", "ASSUNTO", "MSG", "LIDA", "DATA"}},
    };
    QStringList expected;
    // The program's own columns can be asked only of a store of its own version. Of any other, say
    // version 1 when 3 is known, just the first version's columns are expected.
    if (version == known) {
        for (const ColumnDef& c : table.columns) expected << c.name;
    } else {
        expected = first.value(table.name);
    }
    // TBMsg had 7 columns at first: with 8, a store of version 0 does not fit, while one of an
    // older numbered version may. This also keeps columns[i] below within the list.
    if (version == 0 ? columns.size() != expected.size() : columns.size() < expected.size())
        return false;
    for (int i = 0; i < expected.size(); ++i) {
        // The same names in another order do not fit; only a difference of case is let through.
        if (columns[i].compare(expected[i], Qt::CaseInsensitive) != 0) return false;
    }
    return true;
}

}  // namespace Schema
}  // namespace korvana
