// Text through the store: what is stored is what is read back and compared, the same for values,
// filters and look-ups; and the limits of a filter and of a text give a clear text.
#include <QTest>

#include "ErrorOf.h"
#include "TempStore.h"
#include "store/Filter.h"
#include "store/Store.h"
#include "store/StoreError.h"
#include "store/StoreText.h"
#include "store/TableView.h"

using namespace korvana;

namespace {

QString units(const QString& text) {
    QStringList out;
    for (const QChar c : text) out << QString::number(c.unicode(), 16);
    return out.join(' ');
}

}  // namespace

class TstStoreText : public QObject {
    Q_OBJECT

private slots:
    void init() {
        store_ = std::make_unique<TempStore>();
        conn_ = Store::forSetting(store_->path());
        conn_->open();
    }
    void cleanup() {
        conn_.reset();
        store_.reset();
    }

    void valuesComeBackAsStoredAndAreFoundByTheirOwnFilter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        const QString r(QChar(0xFFFD));
        const auto s = [](std::initializer_list<char16_t> us) {
            QString out;
            for (char16_t u : us) out += QChar(u);
            return out;
        };
        QTest::newRow("leading U+FEFF") << s({0xFEFF}) + "ana@x" << r + "ana@x";
        QTest::newRow("leading U+FFFE") << s({0xFFFE}) + "abc" << r + "abc";
        QTest::newRow("U+FFFF") << "a" + s({0xFFFF}) + "b"
                                << "a" + r + "b";
        QTest::newRow("U+FFFE inside") << "a" + s({0xFFFE}) + "b"
                                       << "a" + r + "b";
        QTest::newRow("lone high surrogate") << "a" + s({0xD800}) + "b"
                                             << "a" + r + "b";
        QTest::newRow("lone low surrogate") << "a" + s({0xDC00}) + "b"
                                            << "a" + r + "b";
        QTest::newRow("high surrogate last") << "ab" + s({0xD83D}) << "ab" + r;
        QTest::newRow("low surrogate first") << s({0xDE00}) + "ab" << r + "ab";
        // A server's text cannot hold U+0000: a file keeps what a server would.
        QTest::newRow("U+0000 inside") << "a" + s({0x0000}) + "b"
                                       << "a" + r + "b";
        QTest::newRow("U+0000 alone") << s({0x0000}) << r;
        QTest::newRow("two high surrogates then a pair")
            << s({0xD800, 0xD83D, 0xDE00}) << r + s({0xD83D, 0xDE00});
        // Kept as typed.
        QTest::newRow("U+FEFF inside") << "a" + s({0xFEFF}) + "b"
                                       << "a" + s({0xFEFF}) + "b";
        QTest::newRow("surrogate pair") << s({0xD83D, 0xDE00}) + "x" << s({0xD83D, 0xDE00}) + "x";
        QTest::newRow("U+FDD0") << s({0xFDD0}) + "x" << s({0xFDD0}) + "x";
        QTest::newRow("U+1FFFF") << s({0xD83F, 0xDFFF}) << s({0xD83F, 0xDFFF});
        QTest::newRow("quote") << "o'brien@x"
                               << "o'brien@x";
        QTest::newRow("accents") << "joão@x"
                                 << "joão@x";
    }

    void valuesComeBackAsStoredAndAreFoundByTheirOwnFilter() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        {
            TableView account(conn_.get(), "TbCad");
            account.open();
            account.append();
            account.field("login").setAsString(typed);
            account.field("Nome").setAsString(typed);
            account.post();
            QCOMPARE(units(account.field("login").asString()), units(stored));
            TableView message(conn_.get(), "TBMsg");
            message.open();
            message.append();
            message.field("Usuario").setAsString(typed);
            message.field("MSG").setAsString(typed);
            message.post();
        }
        // As another copy reads the store.
        const QVariantMap account = store_->rows("TbCad").value(0);
        QCOMPARE(units(account.value("login").toString()), units(stored));
        QCOMPARE(units(account.value("Nome").toString()), units(stored));
        const QVariantMap message = store_->rows("TBMsg").value(0);
        QCOMPARE(units(message.value("Usuario").toString()), units(stored));
        QCOMPARE(units(message.value("MSG").toString()), units(stored));

        // Found by the typed value and by the stored one, through a filter and a look-up.
        for (const QString& value : {typed, stored}) {
            TableView login(conn_.get(), "TbCad");
            login.setFilter("Login=" + Filter::quoted(value));
            login.setFiltered(true);
            login.open();
            login.fetch();
            QCOMPARE(login.rowCount(), 1);
            QCOMPARE(units(login.field("login").asString()), units(stored));

            TableView sent(conn_.get(), "TBMsg");
            sent.setFilter("Usuario=" + Filter::quoted(value));
            sent.setFiltered(true);
            sent.open();
            sent.fetch();
            QCOMPARE(sent.rowCount(), 1);
            QCOMPARE(units(sent.field("MSG").asString()), units(stored));

            TableView all(conn_.get(), "TbCad");
            all.open();
            all.append();
            QVERIFY(all.locate("login", value));
            all.cancel();
            QVERIFY(all.locate("login", value));
            QCOMPARE(all.currentRow(), 0);
        }
    }

    // Two values the same once stored are one login: the second cannot be registered.
    void loginsAlikeOnceStoredAreOneLogin() {
        store_->addAccount(QChar(0xFFFD) + QString("ana@x"), "s");
        TableView account(conn_.get(), "TbCad");
        account.open();
        account.append();
        account.field("login").setAsString(QChar(0xFEFF) + QString("ana@x"));
        QCOMPARE(failureOf([&] { account.post(); }), StoreError::Kind::Taken);
    }

    void filterOfAThousandConditions_data() {
        QTest::addColumn<int>("conditions");
        QTest::addColumn<QString>("error");
        QTest::newRow("1000") << 1000 << "(no error)";
        QTest::newRow("1001") << 1001
                              << "Filtro inválido: tem mais de 1000 condições, e o máximo é 1000";
        QTest::newRow("100000") << 100000
                                << "Filtro inválido: tem mais de 1000 condições, e o máximo é 1000";
    }

    void filterOfAThousandConditions() {
        QFETCH(int, conditions);
        QFETCH(QString, error);
        store_->addMessage("ana@x", "bob@x", "oi", "texto");
        store_->addMessage("eva@x", "bob@x", "oi", "texto");
        QStringList terms;
        for (int i = 0; i < conditions; ++i) {
            terms << (i % 2 ? "Usuario=" + Filter::quoted("ana@x")
                            : "Para=" + Filter::quoted("bob@x"));
        }
        TableView view(conn_.get(), "TBMsg");
        view.open();
        QCOMPARE(errorOf([&] {
                     view.setFilter(terms.join("And"));
                     view.setFiltered(true);
                     view.fetch();
                 }),
                 error);
        if (error == "(no error)") {
            QCOMPARE(view.rowCount(), 1);
            QCOMPARE(view.field("Usuario").asString(), QString("ana@x"));
        }
    }

    // Hundreds of millions of characters: a clear text instead of the driver's "string or blob
    // too big", and nothing stored.
    void textTooLongForTheStore() {
        const QString expected =
            "O texto é grande demais para o banco de mensagens: ele guarda textos de até "
            "500.000.000 caracteres";
        QCOMPARE(StoreText::tooLongText(), expected);
        {
            TableView message(conn_.get(), "TBMsg");
            message.open();
            message.append();
            message.field("Usuario").setAsString("ana@x");
            QString body(StoreText::kMaxLength + 1, u'x');
            QCOMPARE(errorOf([&] { message.field("MSG").setAsString(body); }), expected);
            body.clear();
            message.post();
        }
        QCOMPARE(store_->count("TBMsg", "\"MSG\" IS NULL"), 1);
        // The same text when SQLite itself finds a value too big.
        QCOMPARE(errorOf([&] { conn_->query("SELECT zeroblob(2000000000)"); }), expected);
    }

private:
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<Store> conn_;
};

QTEST_GUILESS_MAIN(TstStoreText)
#include "tst_store_text.moc"
