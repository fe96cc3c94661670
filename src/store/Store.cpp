#include "store/Store.h"

#include "store/Connection.h"
#include "store/ServerStore.h"
#include "store/StoreSetting.h"

namespace korvana {

Store::Store(const QString& setting, QObject* parent) : QObject(parent), setting_(setting) {}

Store::~Store() = default;

std::unique_ptr<Store> Store::forSetting(const QString& setting) {
    if (StoreSetting::isServerUri(setting)) return std::make_unique<ServerStore>(setting);
    return std::make_unique<Connection>(setting);
}

void Store::createAt(const QString& setting) {
    if (StoreSetting::isServerUri(setting)) {
        ServerStore::create(setting);
    } else {
        Schema::createStore(setting);
    }
}

QStringList Store::checkAt(const QString& setting) {
    if (StoreSetting::isServerUri(setting)) return ServerStore::check(setting);
    return Schema::checkStore(setting);
}

QVariant Store::scalar(const QString& sql, const QVector<QVariant>& values) {
    const QVector<StoreRow> rows = query(sql, values);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

}  // namespace korvana
