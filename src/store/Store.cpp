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

void Store::createAt(const QString& setting, const ServerRoles& roles) {
    if (StoreSetting::isServerUri(setting)) {
        ServerStore::create(setting, roles);
    } else {
        FileStore::create(setting);
    }
}

void Store::upgradeAt(const QString& setting, const ServerRoles& roles) {
    if (StoreSetting::isServerUri(setting)) {
        ServerStore::upgrade(setting, roles);
        return;
    }
    // A file is put in shape when it is opened for writing: what an earlier version lacked is
    // made there.
    FileStore store(setting);
    store.open();
    store.close();
}

QStringList Store::checkAt(const QString& setting) {
    if (StoreSetting::isServerUri(setting)) return ServerStore::check(setting);
    return FileStore::check(setting);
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

QVariant Store::scalar(const QString& sql, const QVector<QVariant>& values) {
    const QVector<StoreRow> rows = query(sql, values);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

}  // namespace korvana
