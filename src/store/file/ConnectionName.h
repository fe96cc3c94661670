#pragma once

#include <QAtomicInteger>
#include <QString>

namespace korvana {

// A driver connection name no other connection of this process uses.
inline QString newConnectionName() {
    static QAtomicInteger<quint64> counter;
    return QString("korvana-%1").arg(++counter);
}

}  // namespace korvana
