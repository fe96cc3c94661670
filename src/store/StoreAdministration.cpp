#include "store/StoreAdministration.h"

#include "store/StoreSetting.h"
#include "store/file/FileAdministration.h"
#include "store/server/ServerAdministration.h"

namespace korvana {

StoreAdministration::~StoreAdministration() = default;

// As Store::forSetting tells a server from a file.
std::unique_ptr<StoreAdministration> StoreAdministration::forSetting(const QString& setting) {
    if (StoreSetting::isServerUri(setting)) return std::make_unique<ServerAdministration>(setting);
    return std::make_unique<FileAdministration>(setting);
}

}  // namespace korvana
