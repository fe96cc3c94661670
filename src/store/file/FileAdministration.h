#pragma once

#include "store/StoreAdministration.h"

namespace korvana {

// The administration of a file store, by anyone who may write the file (a member of its
// group).
class FileAdministration : public StoreAdministration {
public:
    explicit FileAdministration(const QString& path) : StoreAdministration(path) {}

    // Creates a new, empty store at the path (its folder too) in WAL mode. It is built under a
    // temporary name in the same folder and moved into place when complete, never over an
    // existing file. Throws StoreError when the file already exists or cannot be written. A
    // file has no roles.
    void create(const ServerRoles& roles = {}) override;
    // A file is put in shape when it is opened for writing: what an earlier version lacked is
    // made there.
    void upgrade(const ServerRoles& roles = {}) override;
    // Checks an existing store: its version, permissions, tables and columns, WAL journal,
    // indexes, unique login and integrity. Throws StoreError when the file cannot be opened as a
    // store.
    QStringList check() override;
    Version version() override;
};

}  // namespace korvana
