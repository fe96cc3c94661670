/*
 * Runs a combo box against live table views over one store: one view supplies the listed logins,
 * the other holds the row whose column the box shows and writes. Each test builds its own
 * Recipients, so nothing carries over between tests. Checks go both ways: key presses must reach
 * the column, and direct column writes or list changes must reach the box.
 */
#include <QtTest>

#include "../support/TestMain.h"
#include "Controls.h"
#include "toolkit/DBLookupComboBox.h"

using namespace korvana;

namespace {

QStringList items(const QComboBox& box) {
    QStringList list;
    for (int i = 0; i < box.count(); ++i) list << box.itemText(i);
    return list;
}

// The compose window's recipient list: logins of the accounts, bound to PARA of a pending row.
struct Recipients {
    StoreViews s;
    DBLookupComboBox box;
    int para = -1;
    Recipients() {
        for (const char* login : {"carla@x", "ana@x", "bia@x"}) s.store.addAccount(login, "x");
        s.cad->open();
        s.cad->fetch();
        s.msg->open();
        s.msg->fetch();
        // Leaves a pending row, which the key presses need: once it is cancelled, choosing has no
        // effect.
        s.msg->append();
        box.bind(s.dsMsg.get(), "Para");
        box.setListSource(s.dsCad.get(), "Login");
        para = s.msg->table().indexOf("PARA");
    }
};

}  // namespace

class LookupTest : public QObject {
    Q_OBJECT
private slots:
    void listsInViewOrder();
    void choosingWrites();
    void choosingOnStoredRowWritesNothing();
    void showsColumnValue_data();
    void showsColumnValue();
    void followsTheList();
};

void LookupTest::listsInViewOrder() {
    Recipients r;
    QVERIFY(!r.box.isEditable());
    QCOMPARE(items(r.box), QStringList({"carla@x", "ana@x", "bia@x"}));
    // The new row's column matches no login, so no item is selected, not even the first.
    QCOMPARE(r.box.currentIndex(), -1);
    QCOMPARE(r.box.shownValue(), QString());

    r.s.store.addAccount("dora@x", "x");
    // The account goes straight into the store; the list is compared only after the view rereads
    // it.
    r.s.cad->refresh();
    QCOMPARE(items(r.box), QStringList({"carla@x", "ana@x", "bia@x", "dora@x"}));
}

void LookupTest::choosingWrites() {
    Recipients r;
    // With nothing selected, Down goes from -1 to item 0; the next press reaches item 1.
    QTest::keyClick(&r.box, Qt::Key_Down);  // the user's choice, as from the list
    QCOMPARE(r.s.msg->currentValue(r.para).toString(), QString("carla@x"));
    QTest::keyClick(&r.box, Qt::Key_Down);
    QCOMPARE(r.s.msg->currentValue(r.para).toString(), QString("ana@x"));
    QCOMPARE(r.box.shownValue(), QString("ana@x"));
}

void LookupTest::choosingOnStoredRowWritesNothing() {
    Recipients r;
    r.s.msg->cancel();
    QCOMPARE(r.s.msg->state(), TableView::State::Browse);
    QTest::keyClick(&r.box, Qt::Key_Down);
    QCOMPARE(r.box.currentIndex(), -1);
}

void LookupTest::showsColumnValue_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("index");
    QTest::newRow("listed") << QVariant("bia@x") << 2;
    QTest::newRow("not listed") << QVariant("zeca@x") << -1;
    // Matching is case-sensitive: "BIA@x" does not select "bia@x".
    QTest::newRow("other letter case") << QVariant("BIA@x") << -1;
    QTest::newRow("empty") << QVariant(QString()) << -1;
    QTest::newRow("cleared") << QVariant() << -1;
}

void LookupTest::showsColumnValue() {
    QFETCH(QVariant, value);
    QFETCH(int, index);
    Recipients r;
    r.s.msg->setCurrentValue(r.para, "ana@x");
    // Starts from a listed value, so a stale selection would show up in the -1 rows.
    QCOMPARE(r.box.currentIndex(), 1);
    r.s.msg->setCurrentValue(r.para, value);  // the program writes the column directly
    QCOMPARE(r.box.currentIndex(), index);
    QCOMPARE(r.box.shownValue(), index < 0 ? QString() : value.toString());
    if (index < 0) QCOMPARE(r.box.currentText(), QString());
}

// The shown login follows the list too: it appears once listed and goes with the list.
void LookupTest::followsTheList() {
    Recipients r;
    r.s.msg->setCurrentValue(r.para, "dora@x");
    QCOMPARE(r.box.shownValue(), QString());

    r.s.store.addAccount("dora@x", "x");
    r.s.cad->refresh();
    QCOMPARE(r.box.shownValue(), QString("dora@x"));

    // Closing the list empties the box but leaves the column alone, so reopening and fetching
    // shows the login again without a new write.
    r.s.cad->close();
    QCOMPARE(r.box.count(), 0);
    QCOMPARE(r.box.shownValue(), QString());
    r.s.cad->open();
    r.s.cad->fetch();
    QCOMPARE(r.box.shownValue(), QString("dora@x"));
}

KORVANA_TEST_MAIN(LookupTest)
#include "tst_lookup.moc"
