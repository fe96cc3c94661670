#include "store/Store.h"

#include "store/StoreSetting.h"
#include "store/file/FileStore.h"
#include "store/server/ServerStore.h"

namespace korvana {

Store::Store(const QString& setting, QObject* parent) : QObject(parent), setting_(setting) {}

Store::~Store() = default;

// The one place that tells a server from a file: by what the setting names.
std::unique_ptr<Store> Store::forSetting(const QString& setting) {
    if (StoreSetting::isServerUri(setting)) return std::make_unique<ServerStore>(setting);
    return std::make_unique<FileStore>(setting);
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
