#include <time.h>

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimeZone>
#include <functional>

#include "ErrorOf.h"
#include "TempStore.h"
#include "ViewColumn.h"
#include "store/Filter.h"
#include "store/PasswordHash.h"
#include "store/ReadMeter.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"
#include "store/TableView.h"
#include "store/file/FileStore.h"
#include "store/server/ServerStore.h"

using namespace korvana;
using Kind = StoreError::Kind;

using Action = std::function<void()>;
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(std::function<void(korvana::TableView&)>)

namespace {

QStringList described(const QVector<FilterCondition>& conditions, const TableDef& table) {
    QStringList out;
    for (const FilterCondition& c : conditions) out << table.columns[c.column].name + "=" + c.value;
    return out;
}

// A copy whose next look at the store's changes is followed by afterLook: another copy's
// commit there is one made while a refresh (or a tick of several) is under way.
template <class Base>
class InterleavedStore : public Base {
public:
    using Base::Base;
    std::function<void()> afterLook;
    ChangedRows changedSince(quint64& mark, const TableDef& table,
                             const QVector<FilterCondition>& conditions) override {
        ChangedRows out = Base::changedSince(mark, table, conditions);
        if (const std::function<void()> fn = std::exchange(afterLook, {})) fn();
        return out;
    }
};

struct Interleaved {
    std::unique_ptr<Store> store;
    std::function<void()>* afterLook = nullptr;
};

Interleaved interleavedStore(const QString& setting) {
    Interleaved out;
    if (StoreSetting::isServerUri(setting)) {
        auto s = std::make_unique<InterleavedStore<ServerStore>>(setting);
        out.afterLook = &s->afterLook;
        out.store = std::move(s);
    } else {
        auto s = std::make_unique<InterleavedStore<FileStore>>(setting);
        out.afterLook = &s->afterLook;
        out.store = std::move(s);
    }
    out.store->open();
    return out;
}

}  // namespace

class TstStore : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempStore> store_;
    std::unique_ptr<Store> conn_;
    TableView closed_{nullptr, "TBMsg"};

    TableView* view(const QString& table, const QString& filter = QString()) {
        auto* v = new TableView(conn_.get(), table, this);
        if (!filter.isEmpty()) {
            v->setFilter(filter);
            v->setFiltered(true);
        }
        v->open();
        v->fetch();
        return v;
    }

private slots:
    void initTestCase() {
        // A zone with an offset, so UTC and local time differ.
        qputenv("TZ", "BRT3");
        tzset();
    }

    void init() {
        store_ = std::make_unique<TempStore>();
        conn_ = Store::forSetting(store_->path());
        conn_->open();
        // On a server, the other copy's writes have reached this copy's listener when they
        // return, as a file's are visible at once.
        store_->setWatched([this] { return conn_.get(); });
    }

    void cleanup() {
        const auto views = findChildren<TableView*>(Qt::FindDirectChildrenOnly);
        for (TableView* v : views) {
            if (v != &closed_) delete v;
        }
        conn_.reset();
        store_.reset();
    }

    // ---- filter grammar

    void filterGrammar_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("valid");
        const QStringList none;
        QTest::newRow("mailbox, no blank before And")
            << "TBMsg"
            << "Para='ana@x.com.br'And Lida='N'" << QStringList{"PARA=ana@x.com.br", "LIDA=N"}
            << true;
        QTest::newRow("doubled quote")
            << "TBMsg"
            << "Usuario='o''brien@x'" << QStringList{"Usuario=o'brien@x"} << true;
        QTest::newRow("key") << "TBMsg"
                             << "ID='42'" << QStringList{"ID=42"} << true;
        QTest::newRow("case of column") << "TbCad"
                                        << "Login='x'" << QStringList{"login=x"} << true;
        QTest::newRow("blanks and case of And")
            << "TBMsg"
            << "  para = 'a b'  AND  lida='S' " << QStringList{"PARA=a b", "LIDA=S"} << true;
        QTest::newRow("And inside a value")
            << "TBMsg"
            << "Para='x''And Lida=''N'" << QStringList{"PARA=x'And Lida='N"} << true;
        QTest::newRow("empty value") << "TBMsg"
                                     << "Para=''" << QStringList{"PARA="} << true;
        QTest::newRow("empty") << "TBMsg"
                               << "" << none << true;
        QTest::newRow("blank") << "TBMsg"
                               << "   " << none << true;
        QTest::newRow("unterminated") << "TBMsg"
                                      << "Para='a" << none << false;
        QTest::newRow("unquoted value") << "TBMsg"
                                        << "Para=a" << none << false;
        QTest::newRow("missing =") << "TBMsg"
                                   << "Para 'a'" << none << false;
        QTest::newRow("missing column") << "TBMsg"
                                        << "='a'" << none << false;
        QTest::newRow("other joiner") << "TBMsg"
                                      << "Para='a' Or Lida='N'" << none << false;
        QTest::newRow("trailing And") << "TBMsg"
                                      << "Para='a'And" << none << false;
        QTest::newRow("junk after value") << "TBMsg"
                                          << "Para='a'x" << none << false;
        QTest::newRow("unknown column") << "TBMsg"
                                        << "Nada='x'" << none << false;
        QTest::newRow("column of other table") << "TBMsg"
                                               << "login='x'" << none << false;
    }

    void filterGrammar() {
        QFETCH(QString, table);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(bool, valid);
        const TableDef& def = *Schema::find(table);
        QVector<FilterCondition> parsed;
        const StoreFailure failure = failureOf([&] { parsed = Filter::parse(text, def); });
        if (!valid) {
            QCOMPARE(failure, Kind::Invalid);
            QVERIFY2(failure.text.startsWith("Filtro inválido"), qPrintable(failure.text));
            return;
        }
        QVERIFY2(!failure.kind, qPrintable(failure.text));
        QCOMPARE(described(parsed, def), expected);
    }

    void quotedValue() {
        QCOMPARE(Filter::quoted("ana"), QString("'ana'"));
        QCOMPARE(Filter::quoted("o'brien"), QString("'o''brien'"));
        QCOMPARE(Filter::quoted(""), QString("''"));
        // What quoted() builds, parse() reads back.
        const QString odd = "a'b''c And Lida='N'";
        const auto parsed = Filter::parse("Para=" + Filter::quoted(odd), Schema::tbMsg());
        QCOMPARE(parsed.size(), 1);
        QCOMPARE(parsed[0].value, odd);
    }

    // ---- views under filters

    void filteredRows_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("subjects");
        QTest::newRow("new for ana") << "Para='ana@x'And Lida='N'" << QStringList{"1", "4"};
        QTest::newRow("read for ana") << "Para='ana@x'And Lida='S'" << QStringList{"2"};
        QTest::newRow("sent by ana") << "Usuario='ana@x'" << QStringList{"3"};
        QTest::newRow("quote in login")
            << "Para=" + Filter::quoted("o'brien@x") + "And Lida='N'" << QStringList{"3", "5"};
        QTest::newRow("whole value only") << "Para='ana'" << QStringList{};
        QTest::newRow("by key") << "ID='2'" << QStringList{"2"};
        QTest::newRow("no filter text") << "" << QStringList{"1", "2", "3", "4", "5"};
    }

    void filteredRows() {
        QFETCH(QString, filter);
        QFETCH(QStringList, subjects);
        store_->addMessage("bob@x", "ana@x", "1", "");
        store_->addMessage("bob@x", "ana@x", "2", "", "S");
        store_->addMessage("ana@x", "o'brien@x", "3", "");
        store_->addMessage("bob@x", "ana@x", "4", "");
        store_->addMessage("bob@x", "o'brien@x", "5", "");
        TableView* v = new TableView(conn_.get(), "TBMsg", this);
        v->setFiltered(true);
        v->setFilter(filter);
        v->open();
        v->fetch();
        QCOMPARE(columnOf(*v, "ASSUNTO"), subjects);
        QCOMPARE(v->currentRow(), subjects.isEmpty() ? -1 : 0);
    }

    void filterSurvivesCloseAndOpen() {
        store_->addMessage("bob@x", "ana@x", "a", "");
        store_->addMessage("bob@x", "eva@x", "b", "");
        TableView* v = view("TBMsg", "Para='ana@x'");
        v->close();
        QCOMPARE(v->state(), TableView::State::Inactive);
        QCOMPARE(v->filter(), QString("Para='ana@x'"));
        QVERIFY(v->filtered());
        v->open();
        v->fetch();
        QCOMPARE(columnOf(*v, "ASSUNTO"), QStringList{"a"});
    }

    void filterChangeMakesFirstRowCurrent() {
        for (const char* s : {"a", "b", "c"}) store_->addMessage("bob@x", "ana@x", s, "");
        store_->addMessage("bob@x", "eva@x", "d", "");
        TableView* v = view("TBMsg");
        v->setCurrentRow(3);
        v->setFilter("Para='ana@x'");  // not filtered yet: nothing read
        QCOMPARE(v->rowCount(), 4);
        v->setFiltered(true);
        QCOMPARE(v->rowCount(), 3);
        QCOMPARE(v->currentRow(), 0);
        v->setCurrentRow(2);

        QSignalSpy rows(v, &TableView::rowsChanged);
        QSignalSpy current(v, &TableView::currentChanged);
        store_->addMessage("bob@x", "ana@x", "e", "");
        v->setFilter("Para='ana@x'");  // same text: no re-read
        QCOMPARE(v->rowCount(), 3);
        QCOMPARE(v->currentRow(), 2);
        QCOMPARE(rows.count() + current.count(), 0);

        v->setFilter("Para='eva@x'");
        QCOMPARE(columnOf(*v, "ASSUNTO"), QStringList{"d"});
        QCOMPARE(v->currentRow(), 0);
        v->setFiltered(false);
        QCOMPARE(v->rowCount(), 5);
        QCOMPARE(v->currentRow(), 0);

        QCOMPARE(failureOf([&] { v->setFilter("Para='x"); }), Kind::Invalid);
        QCOMPARE(v->filter(), QString("Para='eva@x'"));
    }

    // ---- locate

    void locate_data() {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("currentAfter");
        for (bool pending : {false, true}) {
            const char* tag = pending ? "pending: " : "browse: ";
            const int stay = pending ? -1 : 0;
            QTest::addRow("%sfound", tag) << pending << "login"
                                          << "eva@x" << true << (pending ? -1 : 1);
            QTest::addRow("%sfound, column case", tag) << pending << "LOGIN"
                                                       << "eva@x" << true << (pending ? -1 : 1);
            QTest::addRow("%swhole value only", tag) << pending << "login"
                                                     << "eva" << false << stay;
            QTest::addRow("%sunknown column", tag) << pending << "nada"
                                                   << "eva@x" << false << stay;
        }
    }

    void locate() {
        QFETCH(bool, pending);
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(bool, found);
        QFETCH(int, currentAfter);
        store_->addAccount("ana@x", "1");
        store_->addAccount("eva@x", "2");
        TableView* v = view("TbCad");
        if (pending) {
            v->append();
            v->field("login").setAsString("novo@x");
        }
        QCOMPARE(v->locate(column, value), found);
        QCOMPARE(v->currentRow(), currentAfter);
        if (pending) {
            QCOMPARE(v->state(), TableView::State::Insert);
            QCOMPARE(v->field("login").asString(), QString("novo@x"));
        }
    }

    // ---- append, post, cancel

    void appendAndPost() {
        store_->addMessage("bob@x", "ana@x", "antes", "");
        TableView* v = view("TBMsg");
        // A bound input is asked for its value by the post itself.
        int asked = 0;
        QObject input;
        v->bindInput(&input, [&] {
            ++asked;
            v->field("ASSUNTO").setAsString("digitado");
        });
        v->append();
        QCOMPARE(v->state(), TableView::State::Insert);
        QVERIFY(v->field("DATA").isNull());
        QCOMPARE(v->field("ID").asInteger(), 0);
        v->field("Usuario").setAsString("ana@x");
        v->field("PARA").setAsString("bob@x");
        v->field("LIDA").setAsString("N");
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        v->post();
        QCOMPARE(asked, 1);
        QCOMPARE(v->state(), TableView::State::Browse);
        QCOMPARE(v->rowCount(), 2);
        QCOMPARE(v->currentRow(), 1);
        QVERIFY(v->field("ID").asInteger() > 1);
        // The store's default, read back and shown in local time.
        const QDateTime stored = v->field("DATA").value().toDateTime();
        QVERIFY(stored >= before && stored <= before.addSecs(60));
        QCOMPARE(stored.timeSpec(), Qt::LocalTime);
        QCOMPARE(v->field("ASSUNTO").asString(), QString("digitado"));
        const auto rows = store_->rows("TBMsg", "\"ASSUNTO\" = 'digitado'");
        QCOMPARE(rows.size(), 1);
        if (store_->isServer()) {
            // A moment (timestamptz), the same whatever the client's zone.
            QCOMPARE(rows[0]["DATA"].toDateTime().toSecsSinceEpoch(), stored.toSecsSinceEpoch());
            QCOMPARE(store_->count("TBMsg",
                                   "\"ASSUNTO\" = 'digitado' AND \"DATA\" >= now() - "
                                   "interval '1 minute'"),
                     1);
        } else {
            QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                        .match(rows[0]["DATA"].toString())
                        .hasMatch());
            QCOMPARE(store_->count("TBMsg",
                                   "\"ASSUNTO\" = 'digitado' AND \"DATA\" >= "
                                   "datetime('now', '-1 minute')"),
                     1);
        }
    }

    void cancelAndCloseStoreNothing_data() {
        QTest::addColumn<bool>("byClose");
        QTest::newRow("cancel") << false;
        QTest::newRow("close") << true;
    }

    void cancelAndCloseStoreNothing() {
        QFETCH(bool, byClose);
        store_->addAccount("ana@x", "1");
        TableView* v = view("TbCad");
        v->append();
        v->field("login").setAsString("novo@x");
        if (byClose) {
            v->close();
            v->open();
            v->fetch();
        } else {
            v->cancel();
        }
        QCOMPARE(v->state(), TableView::State::Browse);
        QCOMPARE(v->currentRow(), 0);
        QCOMPARE(v->field("login").asString(), QString("ana@x"));
        QCOMPARE(store_->count("TbCad"), 1);
        v->cancel();  // neither pending nor edited: nothing
        QCOMPARE(v->state(), TableView::State::Browse);
    }

    void editAndPost() {
        const qint64 id = store_->addMessage("bob@x", "ana@x", "a", "", "N");
        TableView* v = view("TBMsg");
        QCOMPARE(failureOf([&] { v->field("LIDA").setAsString("S"); }), Kind::Invalid);
        v->edit();
        v->field("LIDA").setAsString("S");
        QCOMPARE(v->field("LIDA").asString(), QString("S"));
        v->cancel();
        QCOMPARE(v->field("LIDA").asString(), QString("N"));
        v->edit();
        v->field("LIDA").setAsString("S");
        v->post();
        QCOMPARE(store_->rows("TBMsg")[0]["LIDA"].toString(), QString("S"));
        QCOMPARE(v->field("ID").asInteger(), id);
        QCOMPARE(failureOf([&] {
                     v->edit();
                     v->field("ID").setValue(99);
                 }),
                 Kind::Invalid);
    }

    void deleteCurrent() {
        for (const char* s : {"a", "b", "c"}) store_->addMessage("bob@x", "ana@x", s, "");
        TableView* v = view("TBMsg");
        v->setCurrentRow(1);
        v->deleteCurrent();
        QCOMPARE(columnOf(*v, "ASSUNTO"), (QStringList{"a", "c"}));
        QCOMPARE(v->field("ASSUNTO").asString(), QString("c"));
        QCOMPARE(store_->count("TBMsg"), 2);
        v->deleteCurrent();
        v->deleteCurrent();
        QVERIFY(v->isEmpty());
        QCOMPARE(failureOf([&] { v->deleteCurrent(); }), Kind::Invalid);
    }

    void asIntegerOnEmptyView() {
        TableView* v = view("TBMsg");
        QCOMPARE(v->field("ID").asInteger(), 0);
        QVERIFY(v->field("ID").isNull());
        QCOMPARE(v->field("ASSUNTO").asString(), QString());
    }

    void closedViewRefusals_data() {
        QTest::addColumn<Action>("action");
        TableView* v = &closed_;
        QTest::newRow("append") << Action([v] { v->append(); });
        QTest::newRow("edit") << Action([v] { v->edit(); });
        QTest::newRow("post") << Action([v] { v->post(); });
        QTest::newRow("delete") << Action([v] { v->deleteCurrent(); });
        QTest::newRow("refresh") << Action([v] { v->refresh(); });
        QTest::newRow("move") << Action([v] { v->setCurrentRow(0); });
        QTest::newRow("write") << Action([v] { v->field("LIDA").setAsString("S"); });
        QTest::newRow("clear") << Action([v] { v->field("LIDA").clear(); });
    }

    void closedViewRefusals() {
        QFETCH(Action, action);
        const StoreFailure failure = failureOf(action);
        QCOMPARE(failure, Kind::Invalid);
        QVERIFY2(failure.text.contains("não está aberta"), qPrintable(failure.text));
    }

    void unknownNames() {
        QCOMPARE(failureOf([&] { view("TBMsg")->field("Nada"); }), Kind::Invalid);
        QCOMPARE(failureOf([&] { TableView(conn_.get(), "Nada"); }), Kind::Invalid);
    }

    // ---- refresh against another copy

    void refreshSeesOtherCopy() {
        const qint64 a = store_->addMessage("bob@x", "ana@x", "a", "");
        const qint64 b = store_->addMessage("bob@x", "ana@x", "b", "");
        store_->addMessage("bob@x", "ana@x", "c", "");
        TableView* v = view("TBMsg", "Para='ana@x'And Lida='N'");
        v->setCurrentRow(1);
        QSignalSpy rows(v, &TableView::rowsChanged);

        v->refresh();  // nothing changed: no re-read
        QCOMPARE(rows.count(), 0);

        store_->addMessage("bob@x", "ana@x", "d", "");
        QCOMPARE(v->rowCount(), 3);  // static until refreshed
        store_->execute(QString("DELETE FROM \"TBMsg\" WHERE \"ID\" = %1").arg(a));
        store_->execute("UPDATE \"TBMsg\" SET \"MSG\" = 'novo' WHERE \"ASSUNTO\" = 'b'");
        store_->execute("UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"ASSUNTO\" = 'c'");
        v->refresh();
        QCOMPARE(rows.count(), 1);
        QCOMPARE(columnOf(*v, "ASSUNTO"), (QStringList{"b", "d"}));
        QCOMPARE(v->field("ID").asInteger(), b);  // kept by its key
        QCOMPARE(v->field("MSG").asString(), QString("novo"));

        // The current row vanishes: its nearest neighbour becomes current.
        store_->execute(QString("DELETE FROM \"TBMsg\" WHERE \"ID\" = %1").arg(b));
        v->refresh();
        QCOMPARE(v->field("ASSUNTO").asString(), QString("d"));

        // A commit that leaves these rows as they were re-reads but signals nothing.
        rows.clear();
        store_->addMessage("bob@x", "eva@x", "x", "");
        v->refresh();
        QCOMPARE(rows.count(), 0);
    }

    void refreshKeepsPendingRow() {
        store_->addMessage("bob@x", "ana@x", "a", "");
        TableView* v = view("TBMsg");
        v->append();
        v->field("ASSUNTO").setAsString("meu");
        store_->addMessage("bob@x", "ana@x", "b", "");
        v->refresh();
        QCOMPARE(v->rowCount(), 2);
        QCOMPARE(v->state(), TableView::State::Insert);
        QCOMPARE(v->field("ASSUNTO").asString(), QString("meu"));
    }

    // Opening, appending, posting and the getters read no row of the store: a post holds the
    // row the insert gave back. fetch() reads the rest, refresh() reads again.
    void rowsReadOnlyWhenAskedFor() {
        store_->addMessage("bob@x", "ana@x", "antes", "");
        auto* v = new TableView(conn_.get(), "TBMsg", this);
        ReadMeter::reset();
        v->open();
        QVERIFY(!v->hasReadRows());
        QCOMPARE(v->rowCount(), 0);
        QCOMPARE(v->currentRow(), -1);
        QCOMPARE(v->field("ID").asInteger(), 0);
        v->append();
        v->field("ASSUNTO").setAsString("novo");
        v->post();
        QCOMPARE(ReadMeter::counts().rows, 1);
        QCOMPARE(v->rowCount(), 1);
        QCOMPARE(v->field("ASSUNTO").asString(), QString("novo"));
        QVERIFY(v->field("ID").asInteger() > 1);
        v->append();
        v->cancel();
        v->close();
        v->open();
        QCOMPARE(ReadMeter::counts().rows, 1);

        // The posted row stays current once the rest is read.
        v->append();
        v->field("ASSUNTO").setAsString("outro");
        v->post();
        v->fetch();
        QCOMPARE(columnOf(*v, "ASSUNTO"), (QStringList{"antes", "novo", "outro"}));
        QCOMPARE(v->currentRow(), 2);
        store_->addMessage("bob@x", "ana@x", "depois", "");
        v->fetch();  // already read: the view stays as it was
        QCOMPARE(v->rowCount(), 3);
        v->refresh();
        QCOMPARE(v->rowCount(), 4);
        QCOMPARE(v->field("ASSUNTO").asString(), QString("outro"));

        // A filter installed on an unread view reads nothing; on a read one it reads at once.
        auto* unread = new TableView(conn_.get(), "TBMsg", this);
        unread->open();
        unread->setFiltered(true);
        unread->setFilter("ASSUNTO='antes'");
        QVERIFY(!unread->hasReadRows());
        v->setFiltered(true);
        v->setFilter("ASSUNTO='antes'");
        QCOMPARE(columnOf(*v, "ASSUNTO"), QStringList{"antes"});
    }

    // An operation that works on a stored row reads the rows first.
    void operationsOnAStoredRowReadFirst_data() {
        QTest::addColumn<std::function<void(TableView&)>>("operation");
        QTest::addColumn<int>("rowsAfter");
        QTest::newRow("locate") << std::function<void(TableView&)>([](TableView& v) {
            QVERIFY(v.locate("ASSUNTO", "b"));
        }) << 2;
        QTest::newRow("edit") << std::function<void(TableView&)>([](TableView& v) { v.edit(); })
                              << 2;
        QTest::newRow("move") << std::function<void(TableView&)>([](TableView& v) {
            v.setCurrentRow(1);
        }) << 2;
        QTest::newRow("delete") << std::function<void(TableView&)>([](TableView& v) {
            v.deleteCurrent();
        }) << 1;
        QTest::newRow("refresh") << std::function<void(TableView&)>([](TableView& v) {
            v.refresh();
        }) << 2;
    }

    void operationsOnAStoredRowReadFirst() {
        QFETCH(std::function<void(TableView&)>, operation);
        QFETCH(int, rowsAfter);
        store_->addMessage("bob@x", "ana@x", "a", "");
        store_->addMessage("bob@x", "ana@x", "b", "");
        TableView v(conn_.get(), "TBMsg");
        v.open();
        operation(v);
        QVERIFY(v.hasReadRows());
        QCOMPARE(v.rowCount(), rowsAfter);
    }

    // A list reads the columns it shows: the bodies stay in the store.
    void readColumns() {
        store_->addMessage("bob@x", "ana@x", "a", QString(10000, 'm'));
        TableView v(conn_.get(), "TBMsg");
        v.setReadColumns({"ASSUNTO", "Usuario"});
        v.open();
        ReadMeter::reset();
        v.fetch();
        QCOMPARE(v.field("ASSUNTO").asString(), QString("a"));
        QCOMPARE(v.field("Usuario").asString(), QString("bob@x"));
        QVERIFY(v.field("ID").asInteger() > 0);  // the key always
        QVERIFY(v.field("MSG").isNull());
        QVERIFY(ReadMeter::counts().bytes < 100);
        QCOMPARE(failureOf([&] { v.setReadColumns({"Nada"}); }), Kind::Invalid);
    }

    void ownWritesReachOtherViews() {
        TableView* list = view("TBMsg", "Para='ana@x'");
        TableView* compose = view("TBMsg");
        compose->append();
        compose->field("PARA").setAsString("ana@x");
        compose->post();
        list->refresh();
        QCOMPARE(list->rowCount(), 1);
    }

    // A change tells a view to read again when it may concern the view's rows. On a server
    // the notice says whose rows changed; on a file every commit counts.
    void changeConcernsView_data() {
        // A server takes no account without a password.
        const QString account =
            QString("INSERT INTO \"TbCad\" (\"login\", \"senha\") VALUES ('%1', '") +
            PasswordHash::hash("s") + "')";
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("concerns");
        const QString toEva =
            "INSERT INTO \"TBMsg\" (\"PARA\", \"Usuario\", \"LIDA\") VALUES ('eva@x', "
            "'bob@x', 'N')";
        const QString toAna =
            "INSERT INTO \"TBMsg\" (\"PARA\", \"Usuario\", \"LIDA\") VALUES ('ana@x', "
            "'bob@x', 'N')";
        const QString novas = "Para='ana@x'And Lida='N'";
        QTest::newRow("someone else's message") << "TBMsg" << novas << toEva << false;
        QTest::newRow("a message to the user") << "TBMsg" << novas << toAna << true;
        QTest::newRow("sent by the user") << "TBMsg"
                                          << "Usuario='bob@x'" << toEva << true;
        QTest::newRow("unfiltered view") << "TBMsg"
                                         << "" << toEva << true;
        QTest::newRow("moved away from the user")
            << "TBMsg" << novas << "UPDATE \"TBMsg\" SET \"PARA\" = 'eva@x'" << true;
        QTest::newRow("deleted") << "TBMsg" << novas << "DELETE FROM \"TBMsg\"" << true;
        // The key is compared as a number, as the statement compares it.
        QTest::newRow("key written with a blank") << "TBMsg"
                                                  << "ID=' 1'"
                                                  << "DELETE FROM \"TBMsg\"" << true;
        QTest::newRow("filter on a column no change carries") << "TBMsg"
                                                              << "Assunto='a'" << toEva << true;
        QTest::newRow("read, not new") << "TBMsg"
                                       << "Para='ana@x'And Lida='S'" << toAna << false;
        QTest::newRow("marked read")
            << "TBMsg"
            << "Para='ana@x'And Lida='S'"
            << "UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"PARA\" = 'ana@x'" << true;
        QTest::newRow("the other table") << "TBMsg" << novas << account.arg("ana@x") << false;
        QTest::newRow("an account") << "TbCad"
                                    << "Login='ana@x'" << account.arg("ana@x") << true;
        QTest::newRow("another account") << "TbCad"
                                         << "Login='ana@x'" << account.arg("eva@x") << false;
    }

    void changeConcernsView() {
        QFETCH(QString, table);
        QFETCH(QString, filter);
        QFETCH(QString, change);
        QFETCH(bool, concerns);
        store_->addMessage("bob@x", "ana@x", "a", "");
        const TableDef& def = *Schema::find(table);
        const QVector<FilterCondition> conditions = Filter::parse(filter, def);
        quint64 mark = conn_->changeMark();
        QVERIFY(!conn_->changedSince(mark, def, conditions));
        store_->execute(change);
        QCOMPARE(bool(conn_->changedSince(mark, def, conditions)), concerns);
        // A change that does not concern the view is not looked at again.
        QCOMPARE(bool(conn_->changedSince(mark, def, conditions)), concerns);
        if (!concerns) QCOMPARE(mark, conn_->changeMark());
    }

    // The change a write gives is the same on both stores (their triggers are made from one
    // list of columns): the keys of the rows it concerns, not a whole read.
    void sameWriteGivesTheSameChange_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QVector<qint64>>("keys");
        const QString novas = "Para='ana@x'And Lida='N'";
        QTest::newRow("sent") << novas
                              << "INSERT INTO \"TBMsg\" (\"PARA\", \"Usuario\", \"LIDA\") "
                                 "VALUES ('ana@x', 'bob@x', 'N')"
                              << QVector<qint64>{2};
        QTest::newRow("marked read") << "Para='ana@x'And Lida='S'"
                                     << "UPDATE \"TBMsg\" SET \"LIDA\" = 'S'" << QVector<qint64>{1};
        QTest::newRow("moved away")
            << novas << "UPDATE \"TBMsg\" SET \"PARA\" = 'eva@x'" << QVector<qint64>{1};
        QTest::newRow("deleted") << novas << "DELETE FROM \"TBMsg\"" << QVector<qint64>{1};
    }
    void sameWriteGivesTheSameChange() {
        QFETCH(QString, filter);
        QFETCH(QString, change);
        QFETCH(QVector<qint64>, keys);
        store_->addMessage("bob@x", "ana@x", "a", "");
        const TableDef& def = Schema::tbMsg();
        const QVector<FilterCondition> conditions = Filter::parse(filter, def);
        quint64 mark = conn_->changeMark();
        store_->execute(change);
        const ChangedRows changed = conn_->changedSince(mark, def, conditions);
        QVERIFY(changed.any);
        QVERIFY(!changed.whole);
        QCOMPARE(changed.keys, keys);
    }

    // A message stored while a refresh is under way, after it looked at the changes and before
    // it read the rows they name, is read by the next refresh: it is never taken as read.
    void commitDuringRefreshIsReadNext() {
        Interleaved copy = interleavedStore(store_->path());
        store_->addMessage("bob@x", "ana@x", "a", "");
        TableView novas(copy.store.get(), "TBMsg");
        novas.setFilter("Para='ana@x'And Lida='N'");
        novas.setFiltered(true);
        novas.open();
        novas.fetch();
        store_->addMessage("bob@x", "ana@x", "b", "");
        TempStore::awaitNotice(*copy.store);
        *copy.afterLook = [&] {
            store_->addMessage("bob@x", "ana@x", "c", "");
            TempStore::awaitNotice(*copy.store);
        };
        novas.refresh();
        QCOMPARE(columnOf(novas, "ASSUNTO"), (QStringList{"a", "b"}));
        novas.refresh();
        QCOMPARE(columnOf(novas, "ASSUNTO"), (QStringList{"a", "b", "c"}));
    }

    // Lists refreshed together see one moment of the store: a message marked read after the
    // first of them looked stays in "Novas" and out of "Recebidas" until the next tick, when
    // it moves; it is never in both.
    void listsRefreshedTogetherAgree() {
        Interleaved copy = interleavedStore(store_->path());
        const qint64 m = store_->addMessage("bob@x", "ana@x", "m", "");
        store_->addMessage("bob@x", "ana@x", "lida", "", "S");
        // Both notices in before the lists read (a loaded machine delays them): the first tick
        // then has only the change made during it to look at.
        QVERIFY(copy.store->waitForNotice(5000, 2));
        auto list = [&](const QString& filter) {
            auto* v = new TableView(copy.store.get(), "TBMsg", this);
            v->setFilter(filter);
            v->setFiltered(true);
            v->open();
            v->fetch();
            return v;
        };
        TableView* novas = list("Para='ana@x'And Lida='N'");
        TableView* recebidas = list("Para='ana@x'And Lida='S'");
        auto tick = [&] {
            copy.store->readTogether([&] {
                novas->refresh();
                recebidas->refresh();
            });
        };
        *copy.afterLook = [&] {
            store_->execute(
                QString("UPDATE \"TBMsg\" SET \"LIDA\" = 'S' WHERE \"ID\" = %1").arg(m));
            TempStore::awaitNotice(*copy.store);
        };
        tick();
        QCOMPARE(columnOf(*novas, "ASSUNTO"), QStringList{"m"});
        QCOMPARE(columnOf(*recebidas, "ASSUNTO"), QStringList{"lida"});
        tick();
        QCOMPARE(columnOf(*novas, "ASSUNTO"), QStringList{});
        QCOMPARE(columnOf(*recebidas, "ASSUNTO"), (QStringList{"m", "lida"}));
    }

    // A birth date on a day whose midnight a zone skipped (summer time began at 00:00) is read
    // as that day from either store.
    void birthDateOnASkippedMidnight() {
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", "America/Sao_Paulo");
        tzset();
        const auto restore = qScopeGuard([&] {
            qputenv("TZ", before);
            tzset();
        });
        store_->addAccount("ana@x", "segredo");
        store_->execute("UPDATE \"TbCad\" SET \"DtNasc\" = '2018-11-04'");
        TableView* accounts = view("TbCad");
        QCOMPARE(accounts->field("DtNasc").asString(), QString("2018-11-04T00:00:00"));
    }

    // A refresh puts what changed in place: after every tick the rows held, their order,
    // values and current row are those a fresh read under the same filter gives, whatever
    // another copy (or the view's own copy) inserted, marked read, edited or deleted.
    void refreshFollowsRandomChanges() {
        QRandomGenerator random(20261225);
        const QStringList logins{"ana@x", "bob@x", "eva@x"};
        const QStringList shown{"ID", "DATA", "Usuario", "PARA", "ASSUNTO", "LIDA"};
        const QStringList filters{"Para='ana@x'And Lida='N'", "Para='ana@x'And Lida='S'",
                                  "Usuario='ana@x'", "Para='bob@x'"};
        auto any = [&](const QStringList& from) { return from[random.bounded(from.size())]; };
        auto lida = [&] { return random.bounded(2) ? QString("S") : QString("N"); };
        for (int i = 0; i < 20; ++i) store_->addMessage(any(logins), any(logins), "a", "", lida());
        auto keys = [&] {
            QVector<qint64> out;
            for (const StoreRow& row : store_->other().query("SELECT \"ID\" FROM \"TBMsg\""))
                out << row[0].toLongLong();
            return out;
        };
        auto anyKey = [&] {
            const QVector<qint64> all = keys();
            return all.isEmpty() ? qint64(0) : all[random.bounded(all.size())];
        };
        TableView view(conn_.get(), "TBMsg");
        view.setReadColumns(shown);
        view.setFilter(filters[0]);
        view.setFiltered(true);
        view.open();
        view.fetch();
        TableView own(conn_.get(), "TBMsg");
        own.open();
        int deltas = 0;
        connect(&view, &TableView::rowInserted, this, [&] { ++deltas; });
        connect(&view, &TableView::rowRemoved, this, [&] { ++deltas; });
        connect(&view, &TableView::rowUpdated, this, [&] { ++deltas; });
        for (int round = 0; round < 80; ++round) {
            if (random.bounded(8) == 0) view.setFilter(any(filters));
            for (int burst = random.bounded(1, 5); burst > 0; --burst) {
                const QString key = QString::number(anyKey());
                switch (random.bounded(5)) {
                    case 0:
                        store_->addMessage(any(logins), any(logins), "novo", "", lida());
                        break;
                    case 1:
                        store_->execute("UPDATE \"TBMsg\" SET \"LIDA\" = '" + lida() +
                                        "' WHERE \"ID\" = " + key);
                        break;
                    case 2:
                        store_->execute("UPDATE \"TBMsg\" SET \"ASSUNTO\" = 'editado " +
                                        QString::number(round) + "', \"PARA\" = '" + any(logins) +
                                        "' WHERE \"ID\" = " + key);
                        break;
                    case 3:
                        store_->execute("DELETE FROM \"TBMsg\" WHERE \"ID\" = " + key);
                        break;
                    default:
                        own.append();
                        own.field("Usuario").setAsString(any(logins));
                        own.field("PARA").setAsString(any(logins));
                        own.field("ASSUNTO").setAsString("meu");
                        own.field("LIDA").setAsString(lida());
                        own.post();
                        break;
                }
            }
            if (view.rowCount() > 0 && random.bounded(3) == 0)
                view.setCurrentRow(random.bounded(view.rowCount()));
            const int key = view.table().keyColumn();
            const qint64 currentKey =
                view.currentRow() >= 0 ? view.value(view.currentRow(), key).toLongLong() : 0;
            view.refresh();

            TableView fresh(conn_.get(), "TBMsg");
            fresh.setReadColumns(shown);
            fresh.setFilter(view.filter());
            fresh.setFiltered(true);
            fresh.open();
            fresh.fetch();
            QCOMPARE(view.rowCount(), fresh.rowCount());
            for (int row = 0; row < fresh.rowCount(); ++row) {
                for (const QString& column : shown) {
                    const int c = view.table().indexOf(column);
                    QCOMPARE(view.value(row, c), fresh.value(row, c));
                }
            }
            if (view.rowCount() == 0) {
                QCOMPARE(view.currentRow(), -1);
            } else {
                QVERIFY(view.currentRow() >= 0);
                for (int row = 0; row < fresh.rowCount(); ++row) {
                    if (fresh.value(row, key).toLongLong() == currentKey)
                        QCOMPARE(view.currentRow(), row);
                }
            }
        }
        // The changes were put in place, not read whole every time (a server tells this copy's
        // own writes without their rows, which are then read whole).
        QVERIFY(deltas > 0);
    }

    // A login that the store keeps otherwise than typed (see StoreText) is filtered the way it
    // is stored: another copy's message to it reaches the list at its next refresh.
    void otherCopysRowUnderAKeptValue_data() {
        QTest::addColumn<QString>("login");
        QTest::newRow("leading byte-order mark") << QString(QChar(0xFEFF)) + "ana@x";
        QTest::newRow("noncharacter") << "ana" + QString(QChar(0xFFFF)) + "@x";
        QTest::newRow("lone surrogate") << "ana" + QString(QChar(0xD800)) + "@x";
    }

    void otherCopysRowUnderAKeptValue() {
        QFETCH(QString, login);
        TableView* list = view("TBMsg", "Para=" + Filter::quoted(login) + "And Lida='N'");
        QCOMPARE(list->rowCount(), 0);
        TableView compose(&store_->other(), "TBMsg");
        compose.open();
        compose.append();
        compose.field("Usuario").setAsString("bob@x");
        compose.field("PARA").setAsString(login);
        compose.field("LIDA").setAsString("N");
        compose.post();
        TempStore::awaitNotice(*conn_);
        list->refresh();
        QCOMPARE(list->rowCount(), 1);
    }

    // ---- writes that another copy got in the way of

    void rowDeletedMeanwhile_data() {
        QTest::addColumn<bool>("byDelete");
        QTest::newRow("edit and post") << false;
        QTest::newRow("delete") << true;
    }

    void rowDeletedMeanwhile() {
        QFETCH(bool, byDelete);
        const qint64 id = store_->addMessage("bob@x", "ana@x", "a", "");
        TableView* v = view("TBMsg");
        QCOMPARE(v->rowCount(), 1);  // the row is held before the other copy deletes it
        if (!byDelete) {
            v->edit();
            v->field("LIDA").setAsString("S");
        }
        store_->execute(QString("DELETE FROM \"TBMsg\" WHERE \"ID\" = %1").arg(id));
        const StoreFailure failure = failureOf([&] { byDelete ? v->deleteCurrent() : v->post(); });
        QCOMPARE(failure, Kind::RowGone);
        QCOMPARE(failure.text, QString("A mensagem foi excluída por outro usuário"));
        QVERIFY(v->isEmpty());
        QCOMPARE(v->state(), TableView::State::Browse);
        QCOMPARE(store_->count("TBMsg"), 0);
    }

    void loginIsUnique() {
        TableView* v = view("TbCad");
        v->append();
        v->field("login").setAsString("ana@x");
        v->field("senha").setAsString(PasswordHash::hash("2"));
        store_->addAccount("ana@x", "1");  // the other copy registered first
        const StoreFailure failure = failureOf([&] { v->post(); });
        QCOMPARE(failure, Kind::Taken);
        QCOMPARE(failure.text, QString("Este login já está cadastrado"));
        QCOMPARE(v->state(), TableView::State::Insert);
        QCOMPARE(store_->count("TbCad"), 1);
    }

    // ---- values

    void textIsCut_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        const QString clef = QString::fromUtf8("𝄞");
        const QString a99(99, 'a');
        QTest::newRow("fits") << "ASSUNTO" << a99 << a99;
        QTest::newRow("cut") << "ASSUNTO" << a99 + "bc" << a99 + "b";
        QTest::newRow("pair at the cut") << "ASSUNTO" << a99 + clef + "b" << a99 + clef;
        QTest::newRow("pair after the cut") << "ASSUNTO" << a99 + "b" + clef << a99 + "b";
        QTest::newRow("pairs count as one") << "LIDA" << clef + clef << clef;
        QTest::newRow("accents") << "CEP" << QString::fromUtf8("ãéíõúçâêô!")
                                 << QString::fromUtf8("ãéíõúçâêô");
        QTest::newRow("memo uncut") << "MSG" << QString(5000, 'm') << QString(5000, 'm');
    }

    void textIsCut() {
        QFETCH(QString, column);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        const bool account = column == "CEP";
        TableView* v = view(account ? "TbCad" : "TBMsg");
        v->append();
        v->field(column).setAsString(typed);
        QCOMPARE(v->field(column).asString(), kept);
        if (column == "LIDA" && store_->isServer()) {
            // Cut as a file cuts it, but a server keeps the mark to N or S.
            const StoreFailure failure = failureOf([&] { v->post(); });
            QCOMPARE(failure, Kind::Invalid);
            QCOMPARE(failure.text,
                     QString("A mensagem não pôde ser gravada: a marca de lida deve ser N ou S"));
            return;
        }
        if (account) {
            // A server takes no account without a login and a password.
            v->field("login").setAsString("ana@x");
            v->field("senha").setAsString(PasswordHash::hash("s"));
        }
        v->post();
        QCOMPARE(store_->rows(account ? "TbCad" : "TBMsg")[0][column].toString(), kept);
    }

    void dates() {
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        store_->execute(
            "INSERT INTO \"TBMsg\" (\"ASSUNTO\", \"DATA\") VALUES ('a', '2024-01-15 12:00:00')");
        TableView* msgs = view("TBMsg");
        QCOMPARE(msgs->field("DATA").value().toDateTime(),
                 QDateTime(QDate(2024, 1, 15), QTime(9, 0)));  // UTC-3

        TableView* accounts = view("TbCad");
        const QString senha = PasswordHash::hash("s");
        int n = 0;
        for (const QVariant& given :
             {QVariant(QDate(1990, 5, 20)), QVariant("20/05/1990"), QVariant("1990-05-20")}) {
            accounts->append();
            accounts->field("DtNasc").setValue(given);
            accounts->field("login").setAsString(QString("u%1@x").arg(++n));
            accounts->field("senha").setAsString(senha);
            accounts->post();
            QCOMPARE(accounts->field("DtNasc").value().toDateTime(),
                     QDateTime(QDate(1990, 5, 20), QTime(0, 0)));
        }
        QCOMPARE(store_->count("TbCad", "date(\"DtNasc\") = '1990-05-20'"), 3);
        accounts->append();
        accounts->field("DtNasc").setAsString("  /  /    ");  // an empty mask
        QVERIFY(accounts->field("DtNasc").isNull());
        QCOMPARE(failureOf([&] { accounts->field("DtNasc").setAsString("31/02/1990"); }),
                 Kind::Invalid);
    }

    // DATA is a moment: two copies in different zones show the same moment, each in its own
    // local time (on a server, a plain timestamp would shift by the client's offset).
    void datesInTwoZones() {
        store_->execute(
            "INSERT INTO \"TBMsg\" (\"ASSUNTO\", \"DATA\") VALUES ('a', "
            "'2024-01-15 12:00:00')");
        const QDateTime utc(QDate(2024, 1, 15), QTime(12, 0), QTimeZone::utc());
        for (const char* zone : {"BRT3", "JST-9"}) {
            qputenv("TZ", zone);
            tzset();
            const std::unique_ptr<Store> c = Store::forSetting(store_->path());
            c->open();
            TableView v(c.get(), "TBMsg");
            v.open();
            v.fetch();
            const QDateTime shown = v.field("DATA").value().toDateTime();
            QCOMPARE(shown.toUTC(), utc);
            QCOMPARE(shown.time(), utc.toLocalTime().time());
            QCOMPARE(shown.timeSpec(), Qt::LocalTime);
        }
        qputenv("TZ", "BRT3");
        tzset();
    }

    // ---- password hash

    void passwordHash_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("verdict");
        const QString h = PasswordHash::hash(QString::fromUtf8("segredo çé"));
        const int rejected = int(PasswordHash::Verdict::Rejected);
        QTest::newRow("hash, right")
            << h << QString::fromUtf8("segredo çé") << int(PasswordHash::Verdict::Verified);
        QTest::newRow("hash, wrong") << h << "segredo" << rejected;
        QTest::newRow("hash typed as plain") << h << h << rejected;
        QTest::newRow("plain, equal") << "abc123"
                                      << "abc123" << int(PasswordHash::Verdict::VerifiedPlain);
        QTest::newRow("plain that starts like a hash")
            << "$argon2id$abc"
            << "$argon2id$abc" << int(PasswordHash::Verdict::VerifiedPlain);
        QTest::newRow("plain, case differs") << "abc123"
                                             << "ABC123" << rejected;
        QTest::newRow("empty stored") << ""
                                      << "" << rejected;
        QTest::newRow("empty stored, typed") << ""
                                             << "x" << rejected;
    }

    void passwordHash() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(int, verdict);
        QCOMPARE(int(PasswordHash::verify(typed, stored)), verdict);
    }

    void passwordHashEncoding() {
        const QString a = PasswordHash::hash("x"), b = PasswordHash::hash("x");
        QVERIFY(a.startsWith("$argon2id$"));
        QVERIFY(PasswordHash::isHash(a));
        QVERIFY(!PasswordHash::isHash("x"));
        QVERIFY(a != b);  // fresh salt each time
        QVERIFY(a.size() <= Schema::tbCad().columns[Schema::tbCad().indexOf("senha")].width);
    }

    // ---- opening and creating

    void openFailures_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArray>("content");  // written to the file first, unless null
        QTest::addColumn<StoreError::Kind>("kind");
        QTest::newRow("missing") << "nada/LindqorBD.db" << QByteArray() << Kind::Missing;
        QTest::newRow("random bytes") << "lixo.db" << QByteArray(4096, '\x5a') << Kind::NotOurs;
        QTest::newRow("foreign store") << "outro.db" << QByteArray("foreign") << Kind::NotOurs;
        QTest::newRow("server nobody answers")
            << "postgresql://eu:segredo@servidor.invalid/korvana?connect_timeout=2" << QByteArray()
            << Kind::Lost;
    }

    void openFailures() {
        QFETCH(QString, setting);
        QFETCH(QByteArray, content);
        QFETCH(StoreError::Kind, kind);
        QTemporaryDir dir;
        const bool server = setting.startsWith("postgresql:");
        const QString path = server ? setting : dir.filePath(setting);
        if (content == "foreign") {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec("CREATE TABLE \"TbCad\" (\"Cod\" INTEGER)"));
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("foreign");
        } else if (!content.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const std::unique_ptr<Store> c = Store::forSetting(path);
        const StoreFailure failure = failureOf([&] { c->open(); });
        const QString& error = failure.text;
        QCOMPARE(failure, kind);
        QVERIFY(!c->isOpen());
        if (server) {
            QVERIFY(!error.contains("segredo"));
        } else {
            QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));
        }
        if (content.isNull() && !server) QVERIFY(!QFileInfo::exists(path));

        // A view on that connection tries it again and reports the same failure.
        TableView v(c.get(), "TBMsg");
        QCOMPARE(errorOf([&] { v.open(); }), error);
        QVERIFY(!v.active());
    }

    void createAndCheck() {
        QVERIFY(StoreAdministration::forSetting(store_->path())->check().isEmpty());
        if (store_->isServer()) {
            QCOMPARE(failureOf([&] { StoreAdministration::forSetting(store_->path())->create(); }),
                     Kind::Exists);
            store_->execute("DROP INDEX \"IxTBMsgUsuarioLista\"");
            store_->execute("DROP TRIGGER \"TgNotifyTBMsg\" ON \"TBMsg\"");
            const QStringList problems = StoreAdministration::forSetting(store_->path())->check();
            QCOMPARE(problems.size(), 2);
            QVERIFY(problems.join('\n').contains("IxTBMsgUsuarioLista"));
            QVERIFY(problems.join('\n').contains("TgNotifyTBMsg"));
            return;
        }
        QCOMPARE(failureOf([&] { StoreAdministration::forSetting(store_->path())->create(); }),
                 Kind::Exists);
        conn_->close();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "spoil");
            db.setDatabaseName(store_->path());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("PRAGMA journal_mode=DELETE"));
            QVERIFY(q.exec("DROP INDEX \"IxTBMsgUsuarioLista\""));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("spoil");
        const QStringList problems = StoreAdministration::forSetting(store_->path())->check();
        QCOMPARE(problems.size(), 2);
        QVERIFY(problems.join('\n').contains("IxTBMsgUsuarioLista"));
    }

    // ---- several copies at once

    void severalProcessesWriteAtOnce() {
        const int workers = 4;
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < workers; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(KORVANA_STORE_WORKER, {store_->path(), QString("w%1@x").arg(i),
                                            QString("w%1@x").arg((i + 1) % workers), "3"});
            QVERIFY(p->waitForStarted(10000));
            processes.push_back(std::move(p));
        }
        int read = 0;
        for (int i = 0; i < workers; ++i) {
            QProcess& p = *processes[i];
            if (!p.waitForFinished(60000)) p.kill();
            const QString out = p.readAllStandardOutput();
            QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                     qPrintable(out + p.readAllStandardError()));
            const auto m = QRegularExpression("written (\\d+) read (\\d+)").match(out);
            QVERIFY(m.hasMatch());
            const int written = m.captured(1).toInt();
            QVERIFY(written > 0);
            QCOMPARE(store_->count("TBMsg", QString("\"Usuario\" = 'w%1@x'").arg(i)), written);
            read += m.captured(2).toInt();
        }
        QCOMPARE(store_->count("TBMsg", "\"LIDA\" = 'S'"), read);
    }
};

QTEST_GUILESS_MAIN(TstStore)
#include "tst_store.moc"
