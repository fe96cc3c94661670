#include "store/StoreCopy.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <limits>

#include "store/Connection.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"

namespace korvana {

namespace {

constexpr int kPage = 2000;  // rows read at a time: a large store is never held in memory

qint64 scalar(Connection& c, const QString& sql) {
    QSqlQuery q = c.prepare(sql);
    c.exec(q);
    const qint64 n = q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return n;
}

qint64 rowsOf(Connection& c, const TableDef& t) {
    return scalar(c, "SELECT count(*) FROM " + Schema::quoteIdentifier(t.name));
}

// A value read from one backend in the form the other stores: times in UTC text for a moment,
// local text for a date-time (a date alone when it has no time), yes/no as the backend keeps it.
QVariant converted(const ColumnDef& c, const QVariant& v, Dialect to) {
    if (v.isNull()) return QVariant();
    switch (c.type) {
        case ColumnType::Boolean:
            return to == Dialect::Postgres ? QVariant(v.toBool())
                                           : QVariant(qint64(v.toBool() ? 1 : 0));
        case ColumnType::DateTime: {
            if (v.typeId() != QMetaType::QDateTime) return v.toString();  // file text as kept
            const QDateTime dt = v.toDateTime();
            if (c.utc) return dt.toUTC().toString("yyyy-MM-dd HH:mm:ss");
            if (dt.time() == QTime(0, 0)) return dt.date().toString("yyyy-MM-dd");
            return dt.toString("yyyy-MM-dd HH:mm:ss");
        }
        default:
            return v;
    }
}

void copyInto(Connection& from, const QString& destination,
              const std::function<void(qint64, qint64)>& progress) {
    Connection to;
    to.setConnectionString(destination);
    to.open();

    qint64 total = 0;
    for (const TableDef* t : Schema::tables()) {
        const qint64 there = rowsOf(to, *t);
        if (there > 0) {
            throw StoreError(QString("O banco de destino (%1) já tem %2 registro(s) na tabela %3; "
                                     "a cópia só é feita para um banco de mensagens vazio")
                                 .arg(to.where())
                                 .arg(there)
                                 .arg(t->name));
        }
        total += rowsOf(from, *t);
    }

    qint64 done = 0;
    to.write([&] {
        for (const TableDef* t : Schema::tables()) {
            QStringList names, marks;
            for (const ColumnDef& c : t->columns) {
                names << Schema::quoteIdentifier(c.name);
                marks << "?";
            }
            const QString table = Schema::quoteIdentifier(t->name);
            const QString key = Schema::quoteIdentifier(t->columns[t->keyColumn()].name);
            const QString select = QString("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT %4")
                                       .arg(names.join(", "), table, key)
                                       .arg(kPage);
            QSqlQuery insert = to.prepare(QString("INSERT INTO %1 (%2) VALUES (%3)")
                                              .arg(table, names.join(", "), marks.join(", ")));
            qint64 last = std::numeric_limits<qint64>::min();
            while (true) {
                QSqlQuery page = from.prepare(select);
                page.addBindValue(last);
                from.exec(page);
                int read = 0;
                while (page.next()) {
                    for (int i = 0; i < t->columns.size(); ++i) {
                        insert.bindValue(i, converted(t->columns[i], page.value(i), to.dialect()));
                    }
                    to.exec(insert);
                    last = page.value(t->keyColumn()).toLongLong();
                    ++read;
                    ++done;
                }
                // A read that fails halfway ends the page as if the table ended there.
                const QSqlError error = page.lastError();
                page.finish();
                if (error.isValid()) from.fail(error);
                if (progress && read > 0) progress(done, total);
                if (read < kPage) break;
            }
            if (to.dialect() == Dialect::Postgres) {
                // The identity goes on after the highest key copied.
                QSqlQuery q =
                    to.prepare(QString("SELECT setval(pg_get_serial_sequence('%1', '%2'), "
                                       "coalesce((SELECT max(%3) FROM %1), 0) + 1, false)")
                                   .arg(table, t->columns[t->keyColumn()].name, key));
                to.exec(q);
                q.finish();
            }
            // SQLite's AUTOINCREMENT counter follows the highest key inserted by itself.
        }
    });
    if (progress) progress(done, total);
}

}  // namespace

void copyStore(const QString& source, const QString& destination,
               const std::function<void(qint64, qint64)>& progress) {
    const bool newFile = !StoreSetting::isServerUri(destination) && !QFileInfo::exists(destination);
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(destination).absoluteFilePath() ||
        source == destination) {
        throw StoreError("A origem e o destino da cópia são o mesmo banco de mensagens");
    }
    Connection from;
    from.setConnectionString(source);
    from.setInspectOnly(true);
    from.open();
    if (newFile) Schema::createSqliteStore(destination);
    try {
        copyInto(from, destination, progress);
    } catch (...) {
        // Nothing of a store this run made is left behind.
        if (newFile) {
            for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(destination + suffix);
        }
        throw;
    }
}

}  // namespace korvana
