// Finding a message: one user's "Recebidas" narrowed by what is typed in the find bar, over
// 1,000,000 messages of Portuguese-like subjects and texts between 200 logins, through the
// store's full-text index (TableView::setSearch), beside the plain scan a store without the
// index would make (LIKE over the same list); the unchanged tick of a searched list beside an
// unsearched one; and the index's size on disk. On a file and on a PostgreSQL server in the same
// run: the file is built once and kept in the build folder (bench/stores), the server is a
// throw-away one started for the run, given the same messages.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchServer.h"
#include "BenchSupport.h"
#include "store/Filter.h"
#include "store/PasswordHash.h"
#include "store/SearchWords.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "store/TableView.h"
#include "store/file/FileStore.h"

using namespace korvana;
using bench::keptStore;
using bench::require;

namespace {

constexpr int kMessages = 1'000'000;
constexpr int kLogins = 200;
// The user whose list is searched: one of the 200, who received about 5,000 messages.
const QString kUser = QStringLiteral("pessoa7@lindqor.com.br");
const QString kPassword = QStringLiteral("senha");

QString login(int n) { return QString("pessoa%1@lindqor.com.br").arg(n); }

// The most frequent words of office mail, most frequent first.
const char* const kCommonWords[] = {
    "de",         "a",        "o",          "que",     "e",        "do",     "da",      "em",
    "um",         "para",     "com",        "não",     "uma",      "os",     "no",      "se",
    "na",         "por",      "mais",       "reunião", "as",       "dos",    "como",    "mas",
    "ao",         "das",      "favor",      "bom",     "dia",      "hoje",   "amanhã",  "segue",
    "sobre",      "ou",       "ser",        "quando",  "muito",    "já",     "está",    "eu",
    "também",     "só",       "pelo",       "pela",    "até",      "isso",   "entre",   "depois",
    "sem",        "mesmo",    "aos",        "ter",     "seus",     "quem",   "nas",     "me",
    "esse",       "estão",    "você",       "vocês",   "essa",     "nem",    "suas",    "meu",
    "minha",      "obrigado", "abraço",     "pauta",   "semana",   "equipe", "projeto", "cliente",
    "prazo",      "enviar",   "anexo",      "arquivo", "qualquer", "dúvida", "avise",   "tarde",
    "manhã",      "sala",     "agora",      "ainda",   "então",    "assim",  "pode",    "podem",
    "vamos",      "preciso",  "precisamos", "fazer",   "feito",    "ver",    "vejam",   "confirmar",
    "confirmado", "lembrete", "nossa",      "nosso",   "este",     "esta",   "pessoal", "gente",
    "tudo",       "todos",    "todas",      "cada",    "outro",    "outra",  "próxima", "próximo",
};

// Words of a working day, less frequent; spread over the ranks after the common words, one in
// every kBusinessStep, so they go from about 2% of the messages down to about 0.1%.
const char* const kBusinessWords[] = {
    "relatório",
    "proposta",
    "diretor",
    "gerente",
    "setor",
    "venda",
    "compra",
    "pedido",
    "nota",
    "fiscal",
    "pagamento",
    "boleto",
    "fatura",
    "orçamento",
    "documento",
    "planilha",
    "sistema",
    "acesso",
    "senha",
    "servidor",
    "impressora",
    "agenda",
    "horário",
    "almoço",
    "café",
    "viagem",
    "férias",
    "feriado",
    "treinamento",
    "curso",
    "apresentação",
    "resultado",
    "meta",
    "março",
    "abril",
    "maio",
    "junho",
    "julho",
    "agosto",
    "contrato",
    "setembro",
    "outubro",
    "novembro",
    "dezembro",
    "janeiro",
    "fevereiro",
    "segunda",
    "terça",
    "quarta",
    "quinta",
    "sexta",
    "sábado",
    "domingo",
    "conta",
    "contato",
    "controle",
    "conferência",
    "consulta",
    "convite",
    "cotação",
    "fornecedor",
    "estoque",
    "entrega",
    "transporte",
    "frete",
    "recibo",
    "cadastro",
    "atualização",
    "instalação",
    "manutenção",
    "suporte",
    "chamado",
    "problema",
    "solução",
    "erro",
    "teste",
    "versão",
    "backup",
    "rede",
    "internet",
    "telefone",
    "ramal",
    "celular",
    "endereço",
    "recepção",
    "portaria",
    "estacionamento",
    "limpeza",
    "segurança",
    "crachá",
    "uniforme",
    "benefício",
    "salário",
    "holerite",
    "ponto",
    "banco",
    "horas",
    "extra",
    "escala",
    "plantão",
    "turno",
    "admissão",
    "demissão",
    "contratação",
    "entrevista",
    "currículo",
    "vaga",
    "candidato",
    "estágio",
    "avaliação",
    "desempenho",
    "promoção",
    "aniversário",
    "festa",
    "confraternização",
    "presente",
    "bolo",
    "parabéns",
    "comunicado",
    "aviso",
    "circular",
    "norma",
    "procedimento",
    "política",
    "regulamento",
    "auditoria",
    "balanço",
    "faturamento",
    "receita",
    "despesa",
    "custo",
    "lucro",
    "investimento",
    "empréstimo",
    "financiamento",
    "imposto",
    "tributo",
    "contabilidade",
    "jurídico",
    "advogado",
    "processo",
    "audiência",
    "prefeitura",
    "alvará",
    "licença",
    "certidão",
    "cartório",
    "assinatura",
    "procuração",
    "escritura",
    "imóvel",
    "aluguel",
    "reforma",
    "obra",
    "pintura",
    "elétrica",
    "hidráulica",
    "marcenaria",
    "móveis",
    "cadeira",
    "mesa",
    "armário",
    "computador",
    "notebook",
    "monitor",
    "teclado",
    "mouse",
    "cabo",
    "projetor",
    "tela",
    "microfone",
    "câmera",
    "videoconferência",
    "link",
    "planejamento",
    "cronograma",
    "etapa",
    "fase",
    "entregável",
    "escopo",
    "requisito",
    "homologação",
    "implantação",
    "treinado",
    "manual",
    "tutorial",
    "marketing",
    "campanha",
    "anúncio",
    "folheto",
    "catálogo",
    "brinde",
    "evento",
    "feira",
    "exposição",
    "estande",
    "patrocínio",
    "imprensa",
    "logística",
    "armazém",
    "expedição",
    "embalagem",
    "etiqueta",
    "romaneio",
    "qualidade",
    "inspeção",
    "amostra",
    "laudo",
    "certificado",
    "garantia",
    "devolução",
    "troca",
    "reclamação",
    "ouvidoria",
    "satisfação",
    "pesquisa",
};

constexpr int kBusinessStep = 12;
constexpr int kVocabulary = 20'000;

// Made-up words from Portuguese syllables for the long tail, none of them a word above.
QStringList madeUpWords(int count, const QSet<QString>& taken) {
    static const char* const onsets[] = {"b",  "c",  "d",  "f",  "g",  "l",  "m",  "n",
                                         "p",  "r",  "s",  "t",  "v",  "ch", "lh", "nh",
                                         "br", "cr", "pr", "tr", "pl", "gr", "qu", ""};
    static const char* const vowels[] = {"a", "e", "i", "o", "u", "ã", "é", "ó", "ei", "ou"};
    static const char* const endings[] = {"",      "s",    "r",    "l",    "ção",
                                          "mente", "dade", "ismo", "ções", "ado"};
    QStringList out;
    QSet<QString> seen = taken;
    quint64 state = 0x5eed;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<unsigned>(state >> 33);
    };
    while (out.size() < count) {
        QString word;
        const int syllables = 2 + next() % 3;
        for (int s = 0; s < syllables; ++s)
            word += QString::fromUtf8(onsets[next() % std::size(onsets)]) +
                    QString::fromUtf8(vowels[next() % std::size(vowels)]);
        word += QString::fromUtf8(endings[next() % std::size(endings)]);
        if (!seen.contains(word)) {
            seen.insert(word);
            out << word;
        }
    }
    return out;
}

// The words by rank, most frequent first.
const QStringList& vocabulary() {
    static const QStringList words = [] {
        QStringList common, business;
        for (const char* w : kCommonWords) common << QString::fromUtf8(w);
        for (const char* w : kBusinessWords)
            if (!business.contains(QString::fromUtf8(w))) business << QString::fromUtf8(w);
        QSet<QString> taken(common.begin(), common.end());
        taken.unite(QSet<QString>(business.begin(), business.end()));
        const QStringList tail = madeUpWords(kVocabulary - common.size() - business.size(), taken);
        QStringList out = common;
        int b = 0, t = 0;
        while (out.size() < kVocabulary) {
            const bool businessTurn =
                b < business.size() && (out.size() - common.size()) % kBusinessStep == 0;
            out << (businessTurn ? business[b++] : tail[t++]);
        }
        return out;
    }();
    return words;
}

// Draws words as people use them: the word of rank r about 1/r as often as the first (Zipf).
class Words {
public:
    Words() {
        double sum = 0;
        for (int r = 1; r <= kVocabulary; ++r) cumulative_.push_back(sum += 1.0 / r);
        for (double& c : cumulative_) c /= sum;
    }
    const QString& draw(quint64& state) const {
        const double u = double(next(state) >> 11) / double(1ULL << 53);
        const auto at = std::upper_bound(cumulative_.begin(), cumulative_.end(), u);
        return vocabulary()[std::min<int>(int(at - cumulative_.begin()), kVocabulary - 1)];
    }
    // splitmix64: the same messages on every machine and every run.
    static quint64 next(quint64& state) {
        quint64 z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

private:
    std::vector<double> cumulative_;
};

// Message n, the same whoever asks: who sent it to whom, whether it was read, and its text.
struct Message {
    int from = 0, to = 0;
    bool read = false;
    QString subject, text, date;
};

Message message(int n, const Words* words) {
    quint64 state = 0x6b6f7276616e61ULL ^ (quint64(n) * 0x100000001b3ULL);
    Message m;
    m.from = int(Words::next(state) % kLogins);
    m.to = int(Words::next(state) % kLogins);
    m.read = Words::next(state) % 3 != 0;
    if (!words) return m;
    const auto sentence = [&](int count) {
        QStringList out;
        for (int i = 0; i < count; ++i) out << words->draw(state);
        out.first()[0] = out.first()[0].toUpper();
        return out;
    };
    m.subject = sentence(2 + int(Words::next(state) % 6)).join(' ');
    QString text;
    const int sentences = 1 + int(Words::next(state) % 4);
    for (int s = 0; s < sentences; ++s) {
        if (s) text += ' ';
        text += sentence(4 + int(Words::next(state) % 12)).join(' ');
        text += (Words::next(state) % 5 == 0) ? "?" : ".";
    }
    m.text = text;
    m.date = QString("2025-%1-%2 %3:%4:00")
                 .arg(1 + n * 12 / kMessages, 2, 10, QChar('0'))
                 .arg(1 + n % 28, 2, 10, QChar('0'))
                 .arg(8 + n % 10, 2, 10, QChar('0'))
                 .arg(n % 60, 2, 10, QChar('0'));
    return m;
}

// How many of the messages the user received and read: what the kept store must hold.
qlonglong usersReadMessages() {
    qlonglong count = 0;
    for (int n = 0; n < kMessages; ++n) {
        const Message m = message(n, nullptr);
        if (login(m.to) == kUser && m.read) ++count;
    }
    return count;
}

// The file: built once (one transaction, one prepared statement) and kept.
QString fileStore() {
    static const QString path = [] {
        return keptStore(
            QString("search-%1.db").arg(kMessages),
            "SELECT COUNT(*), SUM(\"PARA\" = ? AND \"LIDA\" = 'S'), (SELECT COUNT(*) FROM "
            "\"TBMsgBusca_docsize\"), (SELECT COUNT(*) FROM \"TbCad\" WHERE \"login\" = ?) "
            "FROM \"TBMsg\"",
            kUser, {qlonglong(kMessages), usersReadMessages(), qlonglong(kMessages), 1LL},
            [](QSqlQuery& q) {
                // The full-text index is made at once from the messages, as a store made before
                // it gets it at its first open: it measures the same as one the triggers built
                // message by message, in half the time (1 min instead of 2).
                require(q.exec("PRAGMA cache_size = -262144"), q);
                require(q.exec("DROP TRIGGER \"TgBuscaTBMsgInsert\""), q);
                const Words words;
                require(q.prepare("INSERT INTO \"TBMsg\" (\"Usuario\", \"PARA\", \"ASSUNTO\", "
                                  "\"MSG\", \"LIDA\", \"DATA\") VALUES (?, ?, ?, ?, ?, ?)"),
                        q);
                for (int n = 0; n < kMessages; ++n) {
                    const Message m = message(n, &words);
                    q.addBindValue(login(m.from));
                    q.addBindValue(login(m.to));
                    q.addBindValue(m.subject.left(100));
                    q.addBindValue(m.text);
                    q.addBindValue(m.read ? "S" : "N");
                    q.addBindValue(m.date);
                    require(q.exec(), q);
                }
                for (const QString& sql : FileStore::searchIndexDdl()) require(q.exec(sql), q);
                require(q.exec("INSERT INTO \"TBMsgBusca\" (\"TBMsgBusca\") VALUES ('rebuild')"),
                        q);
                // The user signs in, as in the program: a search keeps to the user's messages.
                require(q.prepare("INSERT INTO \"TbCad\" (\"login\", \"senha\") VALUES (?, ?)"), q);
                q.addBindValue(kUser);
                q.addBindValue(PasswordHash::hash(kPassword));
                require(q.exec(), q);
            });
    }();
    return path;
}

// What is typed, by benchmark argument.
struct Typed {
    const char* text;
    const char* what;
};
const Typed kTyped[] = {
    {"contrato", "moderate word"},
    {"reunião", "common word"},
    {"reu", "prefix of 3"},
    {"cont", "prefix of 4"},
};

const Typed& typed(const benchmark::State& state) { return kTyped[state.range(0)]; }

const QStringList kShown{"ID", "DATA", "Usuario", "PARA", "ASSUNTO", "LIDA"};

QString recebidasFilter() {
    return "Para=" + Filter::quoted(kUser) + "And Lida=" + Filter::quoted("S");
}

// The user's "Recebidas" as the mailbox opens it.
std::unique_ptr<TableView> recebidas(Store& store) {
    auto view = std::make_unique<TableView>(&store, "TBMsg");
    view->setFilter(recebidasFilter());
    view->setFiltered(true);
    view->setReadColumns(kShown);
    view->open();
    return view;
}

// The stores compared: 0 the file, 1 a server.
constexpr int kFile = 0, kServer = 1;
const char* backendName(int backend) { return backend == kServer ? "server" : "file"; }

// The server: a throw-away one started for the run, given the file's messages (the same
// generator, the same keys) and the user's account in one transaction, a thousand rows a
// statement; the trigger writes each message's words and the index takes them as for any write,
// but no copy is told of each message (2 min instead of 3). Then its statistics and the index's
// pending entries are brought up to date, as the server's autovacuum would.
struct ServerStores {
    QString owner, shared;
};

const ServerStores& serverStores() {
    static const ServerStores s = [] {
        ServerStores out;
        BenchServer& server = BenchServer::instance();
        out.owner = server.newStore("bench_search");
        out.shared = BenchServer::shared(out.owner);
        QElapsedTimer t;
        t.start();
        const std::unique_ptr<Store> c = Store::forSetting(out.owner);
        c->open();
        QString ownersIndex;
        c->write([&] {
            c->execute("INSERT INTO \"TbCad\" (\"login\", \"senha\") VALUES (?, ?)",
                       {kUser, PasswordHash::hash(kPassword)});
            constexpr int kRows = 1000;
            static_assert(kMessages % kRows == 0);
            const QString insert =
                "INSERT INTO \"TBMsg\" (\"ID\", \"Usuario\", \"PARA\", \"ASSUNTO\", \"MSG\", "
                "\"LIDA\", \"DATA\") VALUES " +
                QStringList(kRows, "(?, ?, ?, ?, ?, ?, ?)").join(", ");
            const QString notices =
                " TRIGGER " + Schema::quoteIdentifier(Schema::triggerName(Schema::tbMsg()));
            c->execute("ALTER TABLE \"TBMsg\" DISABLE" + notices);
            // The owners' index is made again once the messages are in, as upgrade makes it for
            // a store that has them: 2 min instead of many more, row by row.
            ownersIndex =
                c->scalar("SELECT pg_get_indexdef(to_regclass('\"IxTBMsgDonoBusca\"'))").toString();
            c->execute("DROP INDEX \"IxTBMsgDonoBusca\"");
            const Words words;
            QVector<QVariant> values;
            values.reserve(7 * kRows);
            for (int n = 0; n < kMessages; ++n) {
                const Message m = message(n, &words);
                // The file's keys: its messages went in one after the other from 1.
                values << qlonglong(n + 1) << login(m.from) << login(m.to) << m.subject.left(100)
                       << m.text << QString(m.read ? "S" : "N") << m.date;
                if (values.size() == 7 * kRows) {
                    c->execute(insert, values);
                    values.clear();
                }
            }
            c->execute("ALTER TABLE \"TBMsg\" ENABLE" + notices);
        });
        c->continueKeys(Schema::tbMsg());
        // As its owner outside the store's sessions, which give up on a statement this long.
        server.runOn(out.owner, ownersIndex);
        server.runOn(out.owner, "VACUUM ANALYZE \"TBMsg\"");
        std::printf("server: %d messages stored in %.0f s\n", kMessages,
                    double(t.elapsed()) / 1000);
        return out;
    }();
    return s;
}

// The user's session on each store: on a server, signed in as the account's own role. Closed
// by main while the application still runs: a store's connection cannot outlive it.
std::unique_ptr<Store> sessions[2];
// The file with nobody signed in, closed by main likewise.
std::unique_ptr<Store> anyone;

Store& session(int backend) {
    std::unique_ptr<Store>& store = sessions[backend];
    if (!store) {
        store = Store::forSetting(backend == kServer ? serverStores().shared : fileStore());
        store->open();
        if (!store->signIn(kUser, kPassword))
            throw StoreError(QString("the user could not sign in on the %1")
                                 .arg(QString::fromLatin1(backendName(backend))));
    }
    return *store;
}

// The share of all stored messages that hold what is typed, by the file's index (the server
// holds the same messages), not timed: on a file where nobody signed in, whose search looks
// at every message.
double shareOfMessages(const QString& text) {
    if (!anyone) {
        anyone = Store::forSetting(fileStore());
        anyone->open();
    }
    Selection found;
    found.table = &Schema::tbMsg();
    found.words = SearchWords::split(text);
    return double(anyone->count(found)) / kMessages;
}

// A search as typed in the find bar: the condition made and the list read, each time anew.
// Arguments: what is typed (kTyped), the store.
void BM_Search(benchmark::State& state) {
    const int backend = int(state.range(1));
    const QString text = QString::fromUtf8(typed(state).text);
    const std::unique_ptr<TableView> view = recebidas(session(backend));
    view->fetch();
    const int listRows = view->rowCount();
    for (auto _ : state) {
        view->close();
        view->setSearch(QString());
        view->open();
        QElapsedTimer t;
        t.start();
        view->setSearch(text);
        view->fetch();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
    }
    state.counters["found"] = view->rowCount();
    state.counters["list"] = listRows;
    state.counters["share_pct"] = 100 * shareOfMessages(text);
    state.SetLabel(
        QString("%1, %2")
            .arg(QString::fromUtf8(typed(state).what), QString::fromLatin1(backendName(backend)))
            .toStdString());
}

// The same list and the same text the way a store without the index finds them: LIKE on a file
// (ASCII letters in either case), ILIKE on a server. Arguments as BM_Search's.
void BM_PlainScan(benchmark::State& state) {
    const int backend = int(state.range(1));
    Store& store = session(backend);
    const QString text = QString::fromUtf8(typed(state).text);
    const QString sql = QString(
                            "SELECT \"ID\", \"DATA\", \"Usuario\", \"PARA\", \"ASSUNTO\", "
                            "\"LIDA\" FROM \"TBMsg\" WHERE \"PARA\" = ? AND \"LIDA\" = 'S' AND "
                            "(\"ASSUNTO\" %1 ? OR \"MSG\" %1 ?) ORDER BY \"ID\"")
                            .arg(backend == kServer ? "ILIKE" : "LIKE");
    const QString pattern = '%' + text + '%';
    qsizetype found = 0;
    for (auto _ : state) {
        const QVector<StoreRow> rows = store.query(sql, {kUser, pattern, pattern});
        found = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["found"] = double(found);
    state.SetLabel(
        QString("%1, %2")
            .arg(QString::fromUtf8(typed(state).what), QString::fromLatin1(backendName(backend)))
            .toStdString());
}

// The tick when nothing changed: a list searched for the moderate word (1) beside the same list
// unsearched (0). Arguments: searched, the store.
void BM_TickUnchanged(benchmark::State& state) {
    const int backend = int(state.range(1));
    const std::unique_ptr<TableView> view = recebidas(session(backend));
    if (state.range(0)) view->setSearch(QString::fromUtf8(kTyped[0].text));
    view->fetch();
    for (auto _ : state) view->refresh();
    state.counters["rows"] = view->rowCount();
    state.SetLabel(QString("%1, %2")
                       .arg(state.range(0) ? "searched" : "not searched",
                            QString::fromLatin1(backendName(backend)))
                       .toStdString());
}

// The index's size on disk per 100,000 messages, beside the messages' own. A file: the pages
// of FTS5's shadow tables and of TBMsg (SQLite's dbstat). A server: the GIN index and the
// column's values (pg_column_size), beside the table with its TOAST (the column included).
void BM_IndexSize(benchmark::State& state) {
    const int backend = int(state.range(0));
    double index = 0, column = 0, table = 0, owners = 0;
    if (backend == kServer) {
        const std::unique_ptr<Store> owner = Store::forSetting(serverStores().owner);
        owner->open();
        for (auto _ : state) {
            const StoreRow r = owner->query(
                "SELECT pg_relation_size(to_regclass('\"IxTBMsgBusca\"')), (SELECT "
                "COALESCE(SUM(pg_column_size(\"Busca\")), 0) FROM \"TBMsg\"), "
                "pg_table_size(to_regclass('\"TBMsg\"')), "
                "pg_relation_size(to_regclass('\"IxTBMsgDonoBusca\"'))")[0];
            index = r[0].toDouble(), column = r[1].toDouble(), table = r[2].toDouble();
            owners = r[3].toDouble();
        }
    } else {
        Store& store = session(kFile);
        const auto bytes = [&](const QString& where) {
            return store
                .scalar("SELECT COALESCE(SUM(\"pgsize\"), 0) FROM \"dbstat\" WHERE " + where)
                .toDouble();
        };
        for (auto _ : state) {
            index = bytes(QString("\"name\" GLOB '%1_*'").arg(FileStore::kSearchTable));
            table = bytes("\"name\" = 'TBMsg'");
        }
    }
    const double per100k = 100'000.0 / kMessages / (1024 * 1024);
    state.counters["index_MB_per_100k"] = index * per100k;
    if (backend == kServer) {
        state.counters["column_MB_per_100k"] = column * per100k;
        state.counters["owners_index_MB_per_100k"] = owners * per100k;
    }
    state.counters["table_MB_per_100k"] = table * per100k;
    state.SetLabel(backendName(backend));
    if (backend == kServer) {
        std::printf(
            "server: index %.1f MB + column %.1f MB + owners' index %.1f MB = %.1f MB per "
            "100,000 messages (the table: %.1f MB)\n",
            index * per100k, column * per100k, owners * per100k,
            (index + column + owners) * per100k, table * per100k);
    } else {
        std::printf("file: full-text index %.1f MB per 100,000 messages (the messages: %.1f MB)\n",
                    index * per100k, table * per100k);
    }
}

}  // namespace

BENCHMARK(BM_Search)
    ->ArgsProduct({{0, 1, 2, 3}, {kFile, kServer}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScan)
    ->ArgsProduct({{0, 1, 2, 3}, {kFile, kServer}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickUnchanged)->ArgsProduct({{0, 1}, {kFile, kServer}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexSize)->Arg(kFile)->Arg(kServer)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int result = bench::runBenchmarks(argc, argv);
    for (std::unique_ptr<Store>& store : sessions) store.reset();
    anyone.reset();
    return result;
}
