#include "store/Store.h"

#include "store/FileStore.h"
#include "store/ServerStore.h"
#include "store/StoreSetting.h"

namespace korvana {

Store::Store(const QString& setting, QObject* parent) : QObject(parent), setting_(setting) {}

Store::~Store() = default;

// The one place that tells a server from a file: by what the setting names.
std::unique_ptr<Store> Store::forSetting(const QString& setting) {
    if (StoreSetting::isServerUri(setting)) return std::make_unique<ServerStore>(setting);
    return std::make_unique<FileStore>(setting);
}

qint64 Store::deleteRow(const TableDef& table, qint64 key) {
    return execute(QString("DELETE FROM %1 WHERE %2 = ?")
                       .arg(Schema::quoteIdentifier(table.name),
                            Schema::quoteIdentifier(table.columns[table.keyColumn()].name)),
                   {key});
}

void Store::readTogether(const std::function<void()>& fn) {
    struct Scope {
        Store& store;
        explicit Scope(Store& s) : store(s) {
            if (store.togetherDepth_++ == 0) store.beginReadingTogether();
        }
        ~Scope() {
            if (--store.togetherDepth_ == 0) store.endReadingTogether();
        }
    } scope(*this);
    fn();
}

QVector<StoreRow> Store::queryInto(const QString& sql, const QVector<QVariant>& values,
                                   const QVector<int>& places, int width) {
    QVector<StoreRow> rows = query(sql, values);
    for (StoreRow& row : rows) {
        StoreRow wide(width);
        for (int i = 0; i < places.size() && i < row.size(); ++i)
            wide[places[i]] = std::move(row[i]);
        row = std::move(wide);
    }
    return rows;
}

QVariant Store::scalar(const QString& sql, const QVector<QVariant>& values) {
    const QVector<StoreRow> rows = query(sql, values);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

}  // namespace korvana
