#include "store/Store.h"

#include "store/Connection.h"
#include "store/FileStore.h"
#include "store/StoreSetting.h"

namespace korvana {

Store::Store(const QString& setting, QObject* parent) : QObject(parent), setting_(setting) {}

Store::~Store() = default;

// The one place that tells a server from a file: by what the setting names.
std::unique_ptr<Store> Store::forSetting(const QString& setting) {
    if (StoreSetting::isServerUri(setting)) return std::make_unique<Connection>(setting);
    return std::make_unique<FileStore>(setting);
}

void Store::createAt(const QString& setting) {
    if (StoreSetting::isServerUri(setting)) {
        Schema::createServerStore(setting);
    } else {
        FileStore::create(setting);
    }
}

QStringList Store::checkAt(const QString& setting) {
    return StoreSetting::isServerUri(setting) ? Schema::checkServerStore(setting)
                                              : FileStore::check(setting);
}

QVariant Store::scalar(const QString& sql, const QVector<QVariant>& values) {
    const QVector<StoreRow> rows = query(sql, values);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

}  // namespace korvana
