#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <span>

namespace korvana {

class Store;
class StoreAdministration;

// One kind of store: the schemes of the settings that name it, and what makes its store and its
// administration for such a setting. Store::forSetting and StoreAdministration::forSetting pick
// from these; the base knows no implementation.
struct StoreKind {
    QStringList schemes;  // empty: every setting no other kind claims (a file path)
    std::unique_ptr<Store> (*store)(const QString& setting);
    std::unique_ptr<StoreAdministration> (*administration)(const QString& setting);
};

// The kinds this program knows. Defined in StoreKinds.cpp (korvana_store_kinds, a target above
// every implementation), so that nothing registers itself at run time: a static library's
// initialisers are dropped by the linker when nothing refers to them.
std::span<const StoreKind> storeKinds();

// The kind a setting names, by its scheme (the text before "://", in any case).
const StoreKind& storeKindOf(const QString& setting);

}  // namespace korvana
