#pragma once

#include <QString>
#include <QStringList>

// What opening a file store and its administration's check both look at and say. Inside the
// store only.
namespace korvana::file {

// The user may read the file but not write it.
bool readOnlyFile(const QString& path);
QString readOnlyProblem();
QString journalProblem(const QString& mode);
// The first repeated logins, each in quotes (an empty one shows), and how many more there are.
QString uniqueLoginProblem(const QStringList& repeated);

}  // namespace korvana::file
