// Local TCP for the lobby service's control connection: one listening socket on 127.0.0.1 and
// the connection the service makes back to it. Every socket here is non-blocking and never
// inherited by a child process (a game or build started while signed in must not keep the
// service's connection open after the launcher has gone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qm {

using SocketHandle = intptr_t;
constexpr SocketHandle kNoSocket = -1;

// Listens on 127.0.0.1 at a port the system picks (backlog 1) and gives the port back. False when
// the socket cannot be made, bound, listened on or asked for its port; nothing stays open then.
bool ListenOnLoopback(SocketHandle& listener, uint16_t& port);

enum class AcceptResult { Accepted, NothingWaiting, Failed };
AcceptResult AcceptConnection(SocketHandle listener, SocketHandle& connection);

// Receives up to `size` bytes: the count (above 0), 0 when the peer closed the connection,
// kWouldBlock when nothing is waiting, kReceiveFailed on any other error.
constexpr int kWouldBlock = -1, kReceiveFailed = -2;
int ReceiveSome(SocketHandle socket, char* buffer, size_t size);

// Sends all of `bytes`, waiting up to a second in all for room when the connection is full.
// False when not everything could be sent.
bool SendAll(SocketHandle socket, std::string_view bytes);

// Closes the socket when it is open and marks it closed.
void CloseSocket(SocketHandle& socket);

}  // namespace qm
