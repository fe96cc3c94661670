#include "store/StoreCopy.h"

#include <limits>
#include <numeric>

#include "store/ColumnCodec.h"
#include "store/PasswordHash.h"
#include "store/Schema.h"
#include "store/Store.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"

namespace korvana {

namespace {

constexpr int kPage = 2000;  // rows read at a time: a large store is never held in memory

qint64 rowsOf(Store& c, const TableDef& t) {
    Selection all;
    all.table = &t;
    return c.count(all);
}

// Limits only the places listed: the eleventh cut still raises report.cut but adds no text.
constexpr int kPlacesNamed = 10;

void copyInto(Store& from, Store& to, const std::function<void(qint64, qint64)>& progress,
              CopyReport& report) {
    to.open();

    qint64 total = 0;
    for (const TableDef* t : Schema::tables()) {
        const qint64 there = rowsOf(to, *t);
        if (there > 0) {
            throw StoreError(QString("O banco de destino (%1) já tem %2 registro(s) na tabela %3; "
                                     "a cópia só é feita para um banco de mensagens vazio")
                                 .arg(to.where())
                                 .arg(there)
                                 .arg(t->name),
                             StoreError::Kind::Exists);
        }
        total += rowsOf(from, *t);
    }

    qint64 done = 0;
    to.write([&] {
        for (const TableDef* t : Schema::tables()) {
            QVector<int> columns(t->columns.size());
            std::iota(columns.begin(), columns.end(), 0);
            Selection page;
            page.table = t;
            page.limit = kPage;
            qint64 last = std::numeric_limits<qint64>::min();
            while (true) {
                page.after = last;
                const QVector<StoreRow> rows = from.select(page);
                for (const StoreRow& row : rows) {
                    QVector<QVariant> values(t->columns.size());
                    for (int i = 0; i < t->columns.size(); ++i) {
                        const ColumnDef& c = t->columns[i];
                        values[i] = ColumnCodec::copied(c, row[i]);
                        // A password still in plain form arrives as its hash (a server makes
                        // the account's role from it, and takes nothing else); it is never
                        // cut, nor its hash compared with it.
                        if (t == &Schema::tbCad() && c.name == QLatin1String("senha") &&
                            !values[i].toString().isEmpty() &&
                            !PasswordHash::isHash(values[i].toString())) {
                            values[i] = PasswordHash::hash(values[i].toString());
                            continue;
                        }
                        if (c.type != ColumnType::Text || row[i].isNull() ||
                            values[i].toString().size() == row[i].toString().size())
                            continue;
                        if (++report.cut <= kPlacesNamed) {
                            report.cutPlaces << QString("%1 %2 (%3)")
                                                    .arg(t->name)
                                                    .arg(row[t->keyColumn()].toLongLong())
                                                    .arg(c.name);
                        }
                    }
                    to.insert(*t, columns, values, {});
                    last = row[t->keyColumn()].toLongLong();
                    ++done;
                }
                if (progress && !rows.isEmpty()) progress(done, total);
                if (rows.size() < kPage) break;
            }
            to.continueKeys(*t);
        }
    });
    if (progress) progress(done, total);
    report.rows = done;
}

}  // namespace

CopyReport copyStore(const QString& source, const QString& destination,
                     const std::function<void(qint64, qint64)>& progress) {
    CopyReport report;
    const std::unique_ptr<Store> from = Store::forSetting(source);
    const std::unique_ptr<Store> to = Store::forSetting(destination);
    if (from->where() == to->where()) {
        throw StoreError("A origem e o destino da cópia são o mesmo banco de mensagens",
                         StoreError::Kind::Invalid);
    }
    from->setInspectOnly(true);
    from->open();
    const bool made = to->missing();
    if (made) StoreAdministration::forSetting(destination)->create();
    // Everything is read as of one moment: the copy is the source as it was then, whatever the
    // running copies write meanwhile (a file's other copies go on writing beside it; a server's
    // too), so that it serves as a backup.
    try {
        from->readAsOneMoment([&] { copyInto(*from, *to, progress, report); });
    } catch (...) {
        // Nothing of a store this run made is left behind.
        if (made) to->discard();
        throw;
    }
    return report;
}

}  // namespace korvana
