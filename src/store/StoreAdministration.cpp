#include "store/StoreAdministration.h"

#include "store/StoreKinds.h"

namespace korvana {

StoreAdministration::~StoreAdministration() = default;

// As Store::forSetting tells a server from a file.
std::unique_ptr<StoreAdministration> StoreAdministration::forSetting(const QString& setting) {
    return storeKindOf(setting).administration(setting);
}

}  // namespace korvana
