/*
 * Reads the migration scripts of one kind from the program's resources into a list where index i
 * holds version i + 1, throwing at a gap or an unreadable script; a kind without a folder gives an
 * empty list.
 */
#include "store/Migrations.h"

#include <QDir>
#include <QFile>

#include "store/StoreError.h"

namespace korvana::Migrations {

QStringList scripts(const QString& kind) {
    QStringList out;
    const QDir dir(":/store/migrations/" + kind);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        // The names' numbers are the versions, without a gap.
        if (name.left(4).toInt() != out.size() + 1)
            throw StoreError(QString("A migração %1 está fora de ordem").arg(name));
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            throw StoreError(QString("A migração %1 não pôde ser lida").arg(name));
        out << QString::fromUtf8(file.readAll());
    }
    return out;
}

}  // namespace korvana::Migrations
