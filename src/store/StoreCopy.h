#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace korvana {

// Copies a whole store (accounts and messages, keys kept) from one setting to another: a file
// to a server or back, or file to file. The destination is an existing store with no rows, or
// a file that does not exist yet (made first, as `korvana-store init` makes it). Everything is
// written in one transaction: a failure leaves the destination as empty as it was. The
// destination's key counters end past the copied keys. progress(done, total) is called every
// few thousand rows and at the end. A text longer than its column is cut to it, as every write
// of the store cuts it. Throws StoreError.
struct CopyReport {
    qint64 rows = 0;
    qint64 cut = 0;         // values cut to their column
    QStringList cutPlaces;  // the first of them: "TBMsg 17 (ASSUNTO)"
};
CopyReport copyStore(const QString& source, const QString& destination,
                     const std::function<void(qint64 done, qint64 total)>& progress = {});

}  // namespace korvana
