#include "store/Store.h"

#include "store/Connection.h"

namespace korvana {

Store::Store(const QString& setting, QObject* parent) : QObject(parent), setting_(setting) {}

Store::~Store() = default;

std::unique_ptr<Store> Store::forSetting(const QString& setting) {
    return std::make_unique<Connection>(setting);
}

void Store::createAt(const QString& setting) { Schema::createStore(setting); }

QStringList Store::checkAt(const QString& setting) { return Schema::checkStore(setting); }

QVariant Store::scalar(const QString& sql, const QVector<QVariant>& values) {
    const QVector<StoreRow> rows = query(sql, values);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

}  // namespace korvana
