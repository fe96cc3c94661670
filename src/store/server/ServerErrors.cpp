/*
 * Turns a server failure, known by its SQLSTATE, into two things that must agree: a Portuguese
 * sentence for the user and a StoreError::Kind for the calling code. ServerStore::fail joins them
 * for a failed statement: it reads the result, decides whether the session is gone, and throws
 * either the lost-session text with Kind::Lost or serverErrorText with the kind from kindOf. The
 * remaining ServerStore texts word the different ways a connection can end, which differ in what
 * is known about a write in progress. A new SQLSTATE usually needs a branch in both
 * serverErrorText and kindOf.
 */
#include "store/server/ServerErrors.h"

#include "store/StoreError.h"
#include "store/server/ServerConnection.h"
#include "store/server/ServerSchema.h"
#include "store/server/ServerStore.h"

namespace korvana {

using namespace server;

namespace server {

// The P matters: 57P01 (the administrator ends the session) matches, while 57014 (a cancelled
// statement) does not, because that session is still usable. An empty state gives false, so fail
// also looks at the connection itself.
bool sessionGone(const QString& state) { return state.startsWith("08") || state.startsWith("57P"); }

QString notOursText(const QString& where) {
    return QString("O banco de dados do servidor (%1) não é um banco de mensagens do Korvana")
        .arg(where);
}

// What a failure reported by the server means to the user, by its SQLSTATE. A text ends in a
// letter, so the error box adds the full stop, or in a full stop of its own.
QString serverErrorText(const QString& state, const QString& message, const QString& where) {
    // The specific codes of class 23 come before the general test for "23" below, which would
    // otherwise swallow them.
    if (state == "23505") return "Este login já está cadastrado";
    // The rules the store checks on every row, by their names in the server's words.
    const auto broke = [&](const char* rule) {
        // 23514 is a failed CHECK and does not say which one, so the rule is recognised by its
        // name in the message. The quotation marks keep a name from matching inside a longer one.
        // Renaming a rule in the database alone would send its failures to the general class 23
        // text.
        return state == "23514" && message.contains(QString("\"%1\"").arg(rule));
    };
    if (broke(ServerSchema::kLoginRule)) {
        return "Este login não pode ser cadastrado: o banco de mensagens aceita só logins em "
               "minúsculas, sem espaços nem caracteres invisíveis";
    }
    if (broke(ServerSchema::kReadMarkRule))
        return "A mensagem não pôde ser gravada: a marca de lida deve ser N ou S";
    if (broke(ServerSchema::kBodySizeRule)) {
        return QString(
                   "O texto da mensagem é grande demais para o banco de mensagens (%1), que "
                   "aceita até %2 KiB; encurte-o e envie de novo")
            .arg(where)
            .arg(ServerSchema::kBodyLimitBytes / 1024);
    }
    if (broke(ServerSchema::kPasswordRule)) {
        return "A senha da conta não está protegida como o Korvana a protege; o cadastro não foi "
               "gravado";
    }
    // The store's own functions say what went wrong in the user's words.
    if (state.startsWith("KV")) return message;
    // What is left of class 23, such as a missing foreign key or a null in a required column. The
    // server's words are joined after arg() has run, here and below, so a percent sign in them is
    // never read as a placeholder.
    if (state.startsWith("23")) {
        return "O registro não pôde ser gravado porque contraria uma regra do banco de "
               "mensagens" +
               technical(message, state);
    }
    if (state == "42501") {
        return QString(
                   "O usuário do servidor não tem permissão para esta operação no banco de "
                   "mensagens (%1): as permissões são dadas pelo comando korvana-store init (ou "
                   "upgrade, num banco feito antes), e korvana-store check informa o que falta")
                   .arg(where) +
               technical(message, state);
    }
    if (state == "55P03") {
        return QString(
                   "O banco de mensagens (%1) está ocupado: outra sessão prende há mais de %2 "
                   "segundos o que esta operação precisa. Tente de novo em instantes; se "
                   "continuar, avise o administrador do servidor")
            .arg(where)
            .arg(kLockWaitSeconds);
    }
    if (state == "57014") {
        return QString("O banco de mensagens (%1) demorou demais para responder; tente de novo")
                   .arg(where) +
               technical(message, state);
    }
    // A serialization failure or a deadlock: the server has rolled the transaction back, so
    // repeating it can succeed.
    if (state == "40001" || state == "40P01") {
        return QString("O banco de mensagens (%1) está ocupado; tente de novo em instantes")
            .arg(where);
    }
    if (state == "42883" || state == "42703") {
        // A function or column that init makes is missing: a store made by an older Korvana.
        return QString(
                   "O banco de mensagens (%1) não tem tudo o que esta versão do Korvana usa: o "
                   "administrador deve executar korvana-store upgrade")
                   .arg(where) +
               technical(message, state);
    }
    if (state == "53100") {
        return QString("O servidor do banco de mensagens (%1) está sem espaço em disco").arg(where);
    }
    // Also reached with an empty state, when libpq failed without an answer from the server.
    return QString("Erro inesperado no banco de mensagens (%1)").arg(where) +
           technical(message, state);
}

}  // namespace server

// As serverErrorText tells them; a lost session is found before (sessionGone).
StoreError::Kind ServerStore::kindOf(const QString& state) {
    if (sessionGone(state)) return StoreError::Kind::Lost;
    // Must precede the class test below: 23505 gives Taken, while 23514 gives Invalid.
    if (state == "23505") return StoreError::Kind::Taken;
    if (state.startsWith("22") || state.startsWith("23") || state.startsWith("KV"))
        return StoreError::Kind::Invalid;
    if (state.startsWith("28") || state == "42501") return StoreError::Kind::Refused;
    // Conditions that pass by themselves: a lock wait, a serialization failure, a deadlock, or no
    // free connection slot (53300).
    if (state == "55P03" || state == "40001" || state == "40P01" || state == "53300")
        return StoreError::Kind::Busy;
    if (state == "42883" || state == "42703") return StoreError::Kind::NeedsUpgrade;
    if (state == "3D000") return StoreError::Kind::Missing;
    return StoreError::Kind::Failed;
}

QString ServerStore::lostText() const {
    return QString(
               "A conexão com o servidor do banco de mensagens (%1) foi perdida; o Korvana "
               "volta a se conectar assim que o servidor responder")
        .arg(where());
}

// States that nothing was stored and that the session is back, so it fits only where both are
// already established; otherwise unknownOutcomeText applies.
QString ServerStore::notStoredText() const {
    return QString(
               "A conexão com o servidor do banco de mensagens (%1) foi perdida durante a "
               "gravação, e nada foi gravado: uma mensagem não foi enviada. O Korvana já se "
               "conectou de novo; tente outra vez")
        .arg(where());
}

// For a write whose result never arrived: the server may have committed it, so sending again
// blindly could store the message twice.
QString ServerStore::unknownOutcomeText() const {
    return QString(
               "A conexão com o servidor do banco de mensagens (%1) foi perdida durante a "
               "gravação, e não se sabe se ela foi concluída: confira a lista antes de enviar a "
               "mensagem de novo. O Korvana volta a se conectar assim que o servidor responder")
        .arg(where());
}

QString ServerStore::noAnswerText() const {
    return QString(
               "A conexão com o servidor do banco de mensagens (%1) foi encerrada: ele não "
               "respondeu em %2 segundos. O Korvana volta a se conectar assim que um servidor "
               "responder")
        .arg(where())
        .arg(qMax(1, waitLimitMs_ / 1000));
}

QString ServerStore::commitWaitText() const {
    return QString(
               "O servidor do banco de mensagens (%1) não confirmou a gravação em %2 segundos, e "
               "não se sabe se ela foi concluída: confira a lista antes de enviar a mensagem de "
               "novo. Um servidor que espera por um servidor de reserva síncrono "
               "(synchronous_standby_names) que não responde não conclui nenhuma gravação: avise "
               "o administrador")
        .arg(where())
        .arg(qMax(1, waitLimitMs_ / 1000));
}

// Takes ownership of the result and frees it, so the caller must not use or clear it afterwards.
// It reports by throwing and does not return normally. The state and message are taken first,
// since PQclear frees the strings inside the result.
void ServerStore::fail(PGresult* result) {
    const QString state = stateOf(result);
    const QString message = messageOf(result, conn_);
    PQclear(result);
    // A failed statement spoils the shared snapshot: the reads after it go on without one.
    if (snapshotOpen_) endSnapshot(false);
    // A statement that fails with no code at all after a restart has lost its session too.
    if (sessionGone(state) || !conn_ || PQstatus(conn_) != CONNECTION_OK) {
        markLost();
        lossReported_ = true;
        throw StoreError(lostText(), StoreError::Kind::Lost);
    }
    throw StoreError(serverErrorText(state, message, where()), ServerStore::kindOf(state));
}

}  // namespace korvana
