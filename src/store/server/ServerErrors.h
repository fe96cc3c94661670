#pragma once

#include <QString>

// What a failure on a server means to the user (ServerErrors.cpp, with ServerStore::kindOf and
// the texts of a lost session). Inside the store only.
namespace korvana::server {

inline const QString kNotOpen = QStringLiteral("O banco de mensagens não está aberto");

// Class 08 and the shutdown codes: the session is gone.
bool sessionGone(const QString& state);

QString notOursText(const QString& where);

// What a failure reported by the server means to the user, by its SQLSTATE.
QString serverErrorText(const QString& state, const QString& message, const QString& where);

}  // namespace korvana::server
