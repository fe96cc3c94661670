#pragma once

#include <QString>
#include <functional>

namespace korvana {

// Copies a whole store (accounts and messages, keys kept) from one setting to another: a file
// to a server or back, or file to file. The destination is an existing store with no rows, or
// a file that does not exist yet (made first, as `korvana-store init` makes it). Everything is
// written in one transaction: a failure leaves the destination as empty as it was. The
// destination's key counters end past the copied keys. progress(done, total) is called every
// few thousand rows and at the end. Throws StoreError.
void copyStore(const QString& source, const QString& destination,
               const std::function<void(qint64 done, qint64 total)>& progress = {});

}  // namespace korvana
