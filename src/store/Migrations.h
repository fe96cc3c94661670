#pragma once

#include <QStringList>

namespace korvana::Migrations {

// A store's schema as numbered scripts, resources :/store/migrations/KIND/NNNN_what.sql (KIND
// "file" or "server"), in order: the first is version 1, and the last is what this program
// knows. Another resource under the same folder (a test's) adds a version after them. Each
// store registers its own scripts' resource (linked from a static library) before asking.
QStringList scripts(const QString& kind);

}  // namespace korvana::Migrations
