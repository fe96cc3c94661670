/*
 * Picks the kind of store from the setting's scheme, and holds what stores share on top of their
 * own query() and hooks: nested shared reads and single values.
 */
#include "store/Store.h"

#include "store/StoreKinds.h"

namespace korvana {

Store::Store(const QString& setting, QObject* parent) : QObject(parent), setting_(setting) {}

Store::~Store() = default;

// The one place that tells a server from a file: by the scheme the setting names.
std::unique_ptr<Store> Store::forSetting(const QString& setting) {
    return storeKindOf(setting).store(setting);
}

const StoreKind& storeKindOf(const QString& setting) {
    const qsizetype end = setting.indexOf("://");
    const QString scheme = end > 0 ? setting.left(end) : QString();
    const StoreKind* fallback = nullptr;
    for (const StoreKind& kind : storeKinds()) {
        // storeKinds() must list a kind without schemes, as the final return dereferences it.
        if (kind.schemes.isEmpty()) fallback = &kind;
        if (!scheme.isEmpty() && kind.schemes.contains(scheme, Qt::CaseInsensitive)) return kind;
    }
    return *fallback;
}

void Store::readTogether(const std::function<void()>& fn) {
    struct Scope {
        Store& store;
        explicit Scope(Store& s) : store(s) {
            // Only the outermost call begins and ends the shared state: a nested one takes the
            // depth from 1 to 2 and back.
            if (store.togetherDepth_++ == 0) store.beginReadingTogether();
        }
        // A destructor, so that the depth also drops when fn throws.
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
