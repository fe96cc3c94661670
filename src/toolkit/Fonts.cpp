#include "toolkit/Fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

namespace korvana::Fonts {

QString tahomaFolder() { return QStringLiteral("/usr/share/wine/fonts"); }

void install() {
    // Only the regular face: the bold file beside it draws strokes as thin as the regular
    // ones, only wider, so bold text would not look bold. Bold is made from the regular face
    // instead, which keeps the regular widths the layouts leave room for.
    const QString path = QDir(tahomaFolder()).filePath(QStringLiteral("tahoma.ttf"));
    if (QFile::exists(path)) QFontDatabase::addApplicationFont(path);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Tahoma"));
}

}  // namespace korvana::Fonts
