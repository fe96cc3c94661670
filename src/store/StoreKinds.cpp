#include "store/StoreKinds.h"

#include "store/file/FileAdministration.h"
#include "store/file/FileStore.h"
#include "store/server/ServerAdministration.h"
#include "store/server/ServerStore.h"

namespace korvana {

namespace {

template <typename T, typename Base>
std::unique_ptr<Base> make(const QString& setting) {
    return std::make_unique<T>(setting);
}

// A new kind of store is one more row, above the file's, which takes what nobody else does.
const StoreKind kinds[] = {
    {{"postgresql", "postgres"},
     make<ServerStore, Store>,
     make<ServerAdministration, StoreAdministration>},
    {{}, make<FileStore, Store>, make<FileAdministration, StoreAdministration>},
};

}  // namespace

std::span<const StoreKind> storeKinds() { return kinds; }

}  // namespace korvana
