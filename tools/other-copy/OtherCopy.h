#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

// Reading what the other copy (other_copy.cpp) prints: "READY <ms>", then "SEEN <ID> <ms>".

// The next whole line the process prints, empty when none comes in time.
inline QByteArray nextLine(QProcess& process, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (!process.canReadLine() && waited.elapsed() < timeoutMs)
        process.waitForReadyRead(int(timeoutMs - waited.elapsed()));
    return process.canReadLine() ? process.readLine().trimmed() : QByteArray();
}
