#include <QTest>
#include <memory>

#include "TempStore.h"
#include "ViewColumn.h"
#include "store/Filter.h"
#include "store/Schema.h"
#include "store/SearchWords.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "store/TableView.h"

using namespace korvana;

namespace {

const QString kAna = QStringLiteral("ana@lindqor.com.br");
const QString kBia = QStringLiteral("bia@lindqor.com.br");

QStringList subjects(const TableView& view) { return columnOf(view, "ASSUNTO"); }

}  // namespace

// Finding messages by the words of their subject and text, on either store: as people type
// Portuguese, never as query syntax, within the view's own filter.
class TstStoreSearch : public QObject {
    Q_OBJECT

    std::unique_ptr<TempStore> store_;
    // Declared after store_ so that it is destroyed first, even if init stops halfway; cleanup
    // resets the two in the same order.
    std::unique_ptr<Store> conn_;

    // The view keeps a raw pointer to the connection, so it must not outlive conn_; the tests hold
    // it in a local that is gone before cleanup runs. Opening it reads no rows yet, so callers
    // fetch when they want them.
    std::unique_ptr<TableView> anasMail() {
        auto view = std::make_unique<TableView>(conn_.get(), "TBMsg");
        view->setFilter("PARA=" + Filter::quoted(kAna));
        view->setFiltered(true);
        view->open();
        return view;
    }

private slots:
    void init() {
        store_ = std::make_unique<TempStore>();
        conn_ = Store::forSetting(store_->path());
        conn_->open();
        // The lambda looks conn_ up when it is called, so it gives the current connection, or null
        // once cleanup has reset it.
        store_->setWatched([this] { return conn_.get(); });
    }
    void cleanup() {
        conn_.reset();
        store_.reset();
    }

    void wordsOfWhatIsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("blanks and punctuation")
            << "  contrato, março!  " << QStringList{"contrato", "março"};
        QTest::newRow("quotes and operators")
            << "\"a\" OR b* -c NEAR(d) ^e f:g"
            << QStringList{"a", "OR", "b", "c", "NEAR", "d", "e", "f", "g"};
        // The bytes cc 83 are the combining tilde U+0303 in UTF-8, so "a" plus tilde must come
        // back as the single letter "ã". The hex escape ends at "o" because that is not a hex
        // digit; a letter from a to f there would be read as part of it.
        QTest::newRow("decomposed accents are composed")
            << QString::fromUtf8("reunia\xcc\x83o") << QStringList{QString::fromUtf8("reunião")};
        QTest::newRow("nothing but syntax") << "\"*()'%_" << QStringList{};
        QTest::newRow("digits") << "nf 2026-03" << QStringList{"nf", "2026", "03"};
        QStringList many;
        QString typed;
        // Five words more than the limit are typed; p0 up to p(kMaxWords - 1) are expected and the
        // last five are dropped.
        for (int i = 0; i < SearchWords::kMaxWords + 5; ++i) {
            typed += QString("p%1 ").arg(i);
            if (i < SearchWords::kMaxWords) many << QString("p%1").arg(i);
        }
        QTest::newRow("at most the words taken") << typed << many;
    }
    void wordsOfWhatIsTyped() {
        QFETCH(QString, typed);
        QFETCH(QStringList, words);
        QCOMPARE(SearchWords::split(typed), words);
    }

    void findsAsPeopleType_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        const QString contrato = QString::fromUtf8("Contrato de março");
        const QString reuniao = QString::fromUtf8("Reunião de equipe");
        const QString ferias = QString::fromUtf8("Férias");
        const QString aspas = QString::fromUtf8("Cotação");
        QTest::newRow("no accent finds the accented word") << "reuniao" << QStringList{reuniao};
        QTest::newRow("accent and case as typed")
            << QString::fromUtf8("REUNIÃO") << QStringList{reuniao};
        QTest::newRow("a word of the text") << "assinatura" << QStringList{contrato};
        QTest::newRow("the last word as a prefix") << "contr" << QStringList{contrato};
        // Only the last word may match as a prefix: "marco" is found, but "contr" would have to
        // stand as a whole word.
        QTest::newRow("a prefix not last is a whole word") << "contr marco" << QStringList{};
        QTest::newRow("two words, each somewhere") << "marco assinatura" << QStringList{contrato};
        QTest::newRow("two words, one missing") << "contrato ferias" << QStringList{};
        QTest::newRow("a word in two messages") << "de" << QStringList{contrato, reuniao};
        QTest::newRow("quotes are plain text") << "\"cotacao\"" << QStringList{aspas};
        QTest::newRow("an unclosed quote") << "\"ferias" << QStringList{ferias};
        QTest::newRow("operators are words") << "ferias OR reuniao" << QStringList{};
        // The star leaves no words, so the search adds no condition and all four of Ana's messages
        // appear, as with empty text.
        QTest::newRow("a star is no wildcard")
            << "*" << QStringList{contrato, reuniao, ferias, aspas};
        // Splits into "MSG" and "dolar". The Cotação message contains "dólar", so it would appear
        // if MSG were taken as a column name; as a plain word, MSG is in no message.
        QTest::newRow("column syntax") << "MSG:dolar" << QStringList{};
        QTest::newRow("sql") << "x') OR 1=1 --" << QStringList{};
        QTest::newRow("a word another login received") << "segredo" << QStringList{};
        QTest::newRow("nothing found") << "inexistente" << QStringList{};
        QTest::newRow("nothing typed") << "" << QStringList{contrato, reuniao, ferias, aspas};
    }
    void findsAsPeopleType() {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        store_->addMessage(kBia, kAna, QString::fromUtf8("Contrato de março"),
                           QString::fromUtf8("Falta a assinatura do diretor."));
        store_->addMessage(kBia, kAna, QString::fromUtf8("Reunião de equipe"),
                           QString::fromUtf8("Às 10h, sala 3."));
        // Addressed to Bia, so the word "segredo" exists in the store but the view's PARA filter
        // must keep it out.
        store_->addMessage(kAna, kBia, QString::fromUtf8("Segredo"), "Só para a Bia.");
        store_->addMessage(kBia, kAna, QString::fromUtf8("Férias"), "Em julho.");
        store_->addMessage(kBia, kAna, QString::fromUtf8("Cotação"),
                           QString::fromUtf8("O \"dólar\" subiu: 5% (ou mais)."));
        const std::unique_ptr<TableView> view = anasMail();
        view->setSearch(typed);
        QCOMPARE(view->rowCount(), 0);  // nothing read before it is asked for
        view->fetch();
        QCOMPARE(subjects(*view), found);
    }

    // A changed search reads again at once; a new message that matches comes in at the next
    // refresh, one that does not stays out, and one edited to match comes in.
    void searchFollowsTheStore() {
        store_->addMessage(kBia, kAna, "Contrato", "velho");
        store_->addMessage(kBia, kAna, "Outro", "assunto");
        const std::unique_ptr<TableView> view = anasMail();
        view->fetch();
        QCOMPARE(view->rowCount(), 2);
        // Once the view has been fetched, setSearch reads again without another fetch, unlike a
        // search set before the first fetch.
        view->setSearch("contrato");
        QCOMPARE(subjects(*view), QStringList{"Contrato"});
        QCOMPARE(view->currentRow(), 0);
        store_->addMessage(kBia, kAna, "Novo contrato", "assinado");
        const qint64 other = store_->addMessage(kBia, kAna, "Almoço", "hoje");
        view->refresh();
        QCOMPARE(subjects(*view), (QStringList{"Contrato", "Novo contrato"}));
        // Only the text changes, so the subject Almoço still lacks the word and the match must
        // come from MSG.
        store_->execute("UPDATE \"TBMsg\" SET \"MSG\" = 'sobre o contrato' WHERE \"ID\" = " +
                        QString::number(other));
        view->refresh();
        QCOMPARE(subjects(*view),
                 (QStringList{"Contrato", "Novo contrato", QString::fromUtf8("Almoço")}));
        // Empty text lifts the word condition but not the PARA filter; the two first messages and
        // the two later ones make four.
        view->setSearch("");
        QCOMPARE(view->rowCount(), 4);
    }

    // A selection's parts all narrow the same read, whatever the store writes for them.
    void selectionNarrowsByEveryPart_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QVector<int>>("keys");  // the messages below by number; {-1}: no keys
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("after");  // a message's number, or -1
        QTest::addColumn<int>("limit");
        QTest::addColumn<QVector<int>>("found");
        const QString ana = "PARA=" + Filter::quoted(kAna);
        QTest::newRow("filter and words")
            << ana << QVector<int>{-1} << "contrato" << -1 << 0 << QVector<int>{0, 1, 3};
        QTest::newRow("filter, words and keys")
            << ana << QVector<int>{1, 3, 4} << "contrato" << -1 << 0 << QVector<int>{1, 3};
        QTest::newRow("two conditions, words, keys and after")
            << ana + " And LIDA='N'" << QVector<int>{0, 2, 3, 4} << "contr" << 0 << 0
            << QVector<int>{3};
        QTest::newRow("words, after and limit")
            << QString() << QVector<int>{-1} << "contrato" << 0 << 2 << QVector<int>{1, 3};
        QTest::newRow("no keys") << ana << QVector<int>{} << QString() << -1 << 0 << QVector<int>{};
    }
    void selectionNarrowsByEveryPart() {
        QFETCH(QString, filter);
        QFETCH(QVector<int>, keys);
        QFETCH(QString, typed);
        QFETCH(int, after);
        QFETCH(int, limit);
        QFETCH(QVector<int>, found);
        const qint64 stored[] = {
            store_->addMessage(kBia, kAna, "Contrato", "a assinar"),
            store_->addMessage(kBia, kAna, "Novo", "o contrato assinado", "S"),
            store_->addMessage(kBia, kAna, QString::fromUtf8("Almoço"), "hoje"),
            store_->addMessage(kBia, kAna, "Velho contrato", "arquivado"),
            store_->addMessage(kAna, kBia, "Contrato", "de bia"),
        };
        const TableDef& msg = Schema::tbMsg();
        Selection selection;
        selection.table = &msg;
        selection.columns = {msg.keyColumn(), msg.indexOf("ASSUNTO")};
        selection.conditions = Filter::parse(filter, msg);
        if (keys != QVector<int>{-1}) {
            selection.keys.emplace();
            for (int i : keys) *selection.keys << stored[i];
        }
        selection.words = SearchWords::split(typed);
        if (after >= 0) selection.after = stored[after];
        selection.limit = limit;
        QVector<qint64> expected;
        for (int i : found) expected << stored[i];

        QVector<qint64> read;
        for (const StoreRow& row : conn_->select(selection)) {
            QCOMPARE(row.size(), msg.columns.size());
            QVERIFY(!row[msg.indexOf("MSG")].isValid());  // not read
            read << row[msg.keyColumn()].toLongLong();
        }
        QCOMPARE(read, expected);
        if (limit == 0) QCOMPARE(conn_->count(selection), qint64(expected.size()));
    }

    // Signed in, the words are looked for among the user's own messages, sent or received: a
    // message given to the user, or taken from the user, comes in or leaves at the refresh.
    void signedInSearchFollowsTheMessagesLogins() {
        store_->addAccount(kAna, "s3nha-da-ana");
        QVERIFY(conn_->signIn(kAna, "s3nha-da-ana"));
        store_->addMessage(kBia, kAna, "Contrato", "velho");
        const qint64 bias = store_->addMessage(kAna, kBia, "Contrato da Bia", "");
        const qint64 carlas = store_->addMessage(kBia, "carla@lindqor.com.br", "Contrato", "");
        auto view = std::make_unique<TableView>(conn_.get(), "TBMsg");
        view->open();
        view->setSearch("contrato");
        view->fetch();
        QCOMPARE(view->rowCount(), 2);
        store_->execute("UPDATE \"TBMsg\" SET \"PARA\" = " + Filter::quoted(kAna) +
                        " WHERE \"ID\" = " + QString::number(carlas));
        store_->execute("UPDATE \"TBMsg\" SET \"Usuario\" = " + Filter::quoted(kBia) +
                        " WHERE \"ID\" = " + QString::number(bias));
        view->refresh();
        QCOMPARE(subjects(*view), (QStringList{"Contrato", "Contrato"}));
    }

    void onlyTheMessagesTableIsSearched() {
        QVERIFY_THROWS_EXCEPTION(StoreError, conn_->requireSearch(Schema::tbCad()));
    }
};

QTEST_GUILESS_MAIN(TstStoreSearch)
#include "tst_store_search.moc"
