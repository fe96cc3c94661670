// Store side of the two-copies test, so that the shell script never touches SQL.
//
//   e2e_seed init <store file> <login> <password> [<login> <password>...]
//       creates a new store holding those accounts, passwords hashed
//   e2e_seed dump <store file>
//       prints every TBMsg row on one line: ID, Usuario, PARA, ASSUNTO, LIDA, MSG separated by
//       tabs (tabs, line breaks and backslashes inside a value escaped as \t, \n, \\)
//   e2e_seed png <xwd file> <png file>
//       turns the X server's frame buffer (Xvfb -fbdir) into a picture, to see a failure

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QtEndian>
#include <cstdio>

#include "store/PasswordHash.h"
#include "store/Session.h"
#include "store/StoreAdministration.h"
#include "store/StoreError.h"
#include "store/StoreSetting.h"
#include "store/TableView.h"

namespace {

int usage() {
    std::fputs(
        "usage: e2e_seed init <store> <login> <password>...\n"
        "       e2e_seed accounts <store> <login> <password>...   (an existing store)\n"
        "       e2e_seed dump <store>\n"
        "       e2e_seed png <xwd> <png>\n",
        stderr);
    return 2;
}

void init(const QStringList& args, bool create) {
    const QString path = args.at(0);
    if (create) {
        // On a server the roles are named after the database (the test makes its shared role).
        korvana::ServerRoles roles;
        if (korvana::StoreSetting::isServerUri(path)) {
            roles.prefix = korvana::StoreSetting::parseServerUri(path).database;
            roles.shared = roles.prefix + QStringLiteral("_copias");
        }
        korvana::StoreAdministration::forSetting(path)->create(roles);
    }
    korvana::Session session(path);
    korvana::TableView accounts(&session.store(), QStringLiteral("TbCad"));
    accounts.open();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        accounts.append();
        accounts.field(QStringLiteral("Nome")).setAsString(args.at(i).section(u'@', 0, 0));
        accounts.field(QStringLiteral("login")).setAsString(args.at(i));
        accounts.field(QStringLiteral("senha"))
            .setAsString(korvana::PasswordHash::hash(args.at(i + 1)));
        accounts.post();
    }
}

QString escaped(QString text) {
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\r', QStringLiteral("\\r"));
    text.replace(u'\n', QStringLiteral("\\n"));
    return text;
}

void dump(const QString& path) {
    korvana::Session session(path);
    korvana::TableView messages(&session.store(), QStringLiteral("TBMsg"));
    messages.open();
    messages.fetch();
    const QStringList columns = {"ID", "Usuario", "PARA", "ASSUNTO", "LIDA", "MSG"};
    QList<int> indexes;
    for (const QString& c : columns) indexes << messages.table().indexOf(c);
    for (int row = 0; row < messages.rowCount(); ++row) {
        QStringList values;
        for (int column : indexes) values << escaped(messages.value(row, column).toString());
        std::fputs(qPrintable(values.join(u'\t') + u'\n'), stdout);
    }
}

// The frame buffer Xvfb keeps in a file: an XWD header (big-endian 32-bit words) with the
// window name, a colour map, then the pixels of a 24/32-bit TrueColor screen.
bool png(const QString& from, const QString& to) {
    QFile file(from);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.readAll();
    if (data.size() < 100) return false;
    auto word = [&](int index) {
        return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(data.constData()) +
                                       4 * index);
    };
    const quint32 headerSize = word(0), width = word(4), height = word(5), bitsPerPixel = word(11),
                  bytesPerLine = word(12), colours = word(19);
    const qint64 offset = headerSize + qint64(colours) * 12;
    if (bitsPerPixel != 32 || offset + qint64(bytesPerLine) * height > data.size()) return false;
    QImage image(reinterpret_cast<const uchar*>(data.constData()) + offset, int(width), int(height),
                 int(bytesPerLine), QImage::Format_RGB32);
    return image.copy().save(to, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString command = args.at(0);
    try {
        if ((command == "init" || command == "accounts") && args.size() >= 4 &&
            args.size() % 2 == 0) {
            init(args.mid(1), command == "init");
            return 0;
        }
        if (command == "dump" && args.size() == 2) {
            dump(args.at(1));
            return 0;
        }
        if (command == "png" && args.size() == 3) return png(args.at(1), args.at(2)) ? 0 : 1;
    } catch (const korvana::StoreError& error) {
        std::fprintf(stderr, "e2e_seed: %s\n", qPrintable(error.text()));
        return 1;
    }
    return usage();
}
