#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QVector>
#include <memory>

#include "store/Connection.h"

// A fresh store in a temporary folder, made by the same code as `korvana-store init`, and a
// second connection to it that acts as another running copy of the program.
class TempStore {
public:
    TempStore();
    ~TempStore();

    QString path() const { return path_; }
    // The other copy's connection (opened on first use).
    korvana::Connection& other();

    // Stored through the other copy; return the new row's key. senha is stored as given.
    qint64 addAccount(const QString& login, const QString& senha, const QString& nome = "Teste");
    qint64 addMessage(const QString& from, const QString& to, const QString& subject,
                      const QString& body, const QString& lida = "N");

    // Rows of a table as the store holds them now (column name -> value), ordered by key;
    // where is an optional SQL condition written by the test itself.
    QVector<QVariantMap> rows(const QString& table, const QString& where = QString());
    int count(const QString& table, const QString& where = QString());
    // Runs a statement of the test's own through the other copy.
    void execute(const QString& sql);

private:
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<korvana::Connection> other_;
};
