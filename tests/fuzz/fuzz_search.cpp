// Fuzz target for what is typed in the find bar (libFuzzer's entry point). Built with clang by
// `make fuzz-search`; `make test` replays its corpus through the same function (search_corpus).
//
// The input is the typed text (UTF-8; invalid bytes become replacement characters, as a
// QString made from them does). Checked on every input, over a small file store made once:
// - SearchWords::split gives at most SearchWords::kMaxWords words, none empty and none holding
//   a blank, a quote or anything else that only separates words;
// - a list filtered on one recipient, searched for the text and read, never throws: a
//   StoreError means something typed reached the index as query syntax;
// - the rows found are among the list's own rows;
// - one more word only narrows: the rows found are among those found for the words before it
//   (the last of them then taken as the start of a word).
#include <QCoreApplication>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "store/Filter.h"
#include "store/SearchWords.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"
#include "store/TableView.h"
#include "store/file/FileStore.h"

using namespace korvana;

namespace {

[[noreturn]] void broken(const char* what, const QString& detail) {
    std::fprintf(stderr, "invariant broken: %s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kBia = QStringLiteral("bia@lindqor.com.br");

// A few messages of two recipients, with the accents, quotes, query words, digits, marks and
// symbols people type.
const char* const kMessages[][3] = {
    {"ana", "Reunião de equipe", "Às 10h, sala 3. Tragam o relatório \"final\"."},
    {"ana", "Contrato de março", "Falta a assinatura do diretor; NOT urgente AND caro."},
    {"ana", "Cotação do dólar", "O dólar subiu 5% (ou mais): x') OR 1=1 --"},
    {"ana", "Férias", "Em julho, perto do mar \xf0\x9f\x8c\x8a e NEAR(praia)."},
    {"ana", "reunia\xcc\x83o decomposta", "acentos combinados: cafe\xcc\x81 e a\xcc\x80"},
    {"ana", "Pedido 2026-03", "nf 12345 ASSUNTO:pedido MSG:nota & | ! <-> :*"},
    {"ana", "\xe0\xa2\xa1letra nova",
     "ab\xe0\xa2\xa1"
     "cd e \xe1\x83\x90\xe1\x83\x91"},
    {"bia", "Segredo", "Só para a Bia: reunião, contrato, férias."},
};

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    QSet<qint64> anasRows;  // what the list holds without a search

    Fixture() {
        if (!dir.isValid()) broken("a temporary folder", dir.errorString());
        const QString path = dir.filePath("busca.db");
        try {
            StoreAdministration::forSetting(path)->create();
            store = Store::forSetting(path);
            store->open();
            store->write([&] {
                for (const auto& m : kMessages) {
                    const QString to = QString::fromLatin1(m[0]) + "@lindqor.com.br";
                    store->execute(
                        "INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", "
                        "\"LIDA\") VALUES (?, ?, ?, ?, 'N')",
                        {to == kAna ? kBia : kAna, to, QString::fromUtf8(m[1]),
                         QString::fromUtf8(m[2])});
                }
            });
            anasRows = found(QString());
        } catch (const StoreError& e) {
            broken("the store is made", e.text());
        }
        if (anasRows.isEmpty()) broken("the list holds the messages", path);
    }

    // The keys of the rows of the recipient's list that hold what is typed.
    QSet<qint64> found(const QString& typed) {
        TableView view(store.get(), "TBMsg");
        view.setFilter("PARA=" + Filter::quoted(kAna));
        view.setFiltered(true);
        view.setReadColumns({"ID", "PARA"});
        view.open();
        view.setSearch(typed);
        view.fetch();
        QSet<qint64> keys;
        const int id = view.table().indexOf("ID"), para = view.table().indexOf("PARA");
        for (int i = 0; i < view.rowCount(); ++i) {
            if (view.value(i, para).toString() != kAna)
                broken("a row found is of the list's recipient", typed.left(200));
            keys.insert(view.value(i, id).toLongLong());
        }
        return keys;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool separates(char32_t c) {
    return QChar::isSpace(c) || c == U'"' || c == U'\'' || c == U'*' || c == U'(' || c == U')' ||
           c == U':' || c == U'^' || c == U'-' || c == U'+' || c == U'&' || c == U'|' ||
           c == U'!' || c == U'<' || c == U'>' || c == U'%' || c == U'\0';
}

void checkWords(const QStringList& words, const QString& typed) {
    if (words.size() > SearchWords::kMaxWords) broken("at most the words taken", typed.left(200));
    for (const QString& word : words) {
        if (word.isEmpty()) broken("no empty word", typed.left(200));
        for (const char32_t c : word.toUcs4())
            if (separates(c)) broken("a word holds a separator", word.left(200));
    }
}

QSet<qint64> search(const QString& typed) {
    try {
        return fixture().found(typed);
    } catch (const StoreError& e) {
        broken("what is typed never fails the search", typed.left(200) + "\n" + e.text());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString typed =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList words = SearchWords::split(typed);
    checkWords(words, typed);

    const QSet<qint64> rows = search(typed);
    if (!fixture().anasRows.contains(rows)) broken("rows found are the list's", typed.left(200));
    if (words.size() >= 2) {
        const QSet<qint64> fewer = search(words.mid(0, words.size() - 1).join(' '));
        if (!fewer.contains(rows)) broken("one more word only narrows", typed.left(200));
    }
    return 0;
}
