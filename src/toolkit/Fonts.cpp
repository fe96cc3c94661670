#include "toolkit/Fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

namespace korvana::Fonts {

QString tahomaFolder() { return QStringLiteral("/usr/share/wine/fonts"); }

void install() {
    const QDir folder(tahomaFolder());
    for (const QString& file : {QStringLiteral("tahoma.ttf"), QStringLiteral("tahomabd.ttf")}) {
        const QString path = folder.filePath(file);
        if (QFile::exists(path)) QFontDatabase::addApplicationFont(path);
    }
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Tahoma"));
}

}  // namespace korvana::Fonts
