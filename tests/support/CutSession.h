#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>

// Ends a session under libpq's feet, as a network that went away does: the socket's number now
// names a socket whose other end is closed, and the real one is closed (the server sees it end),
// so that an answer the server sent is never read.
inline void cutSession(int socket) {
    int dead[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, dead) != 0) qFatal("socketpair");
    ::close(dead[1]);
    ::dup2(dead[0], socket);
    ::close(dead[0]);
}
