// POSIX sockets for the control connection: close-on-exec and non-blocking from creation, sends
// without SIGPIPE.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/socket.h"

namespace qm {

// The socket is made non-blocking and close-on-exec in the same call that creates it, so no
// separate step can fail after creation.
bool ListenOnLoopback(SocketHandle& listener, uint16_t& port) {
  // Cleared first, so on every false return the caller holds kNoSocket rather than a stale or
  // half-made handle.
  listener = kNoSocket;
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back which one it picked.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // Steps run in order and stop at the first failure, which closes the socket so nothing stays
  // open.
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 1) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(s);
    return false;
  }
  // sin_port is in network byte order: bytes 0x1F 0x90 become 8080 here.
  port = ntohs(address.sin_port);
  listener = s;
  return true;
}

AcceptResult AcceptConnection(SocketHandle listener, SocketHandle& connection) {
  // Accepted sockets do not carry over the listener's non-blocking flag, so accept4 sets both
  // flags on the new socket as it is made.
  const int s = ::accept4(int(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  // EINTR and ECONNABORTED (a peer that gave up before being accepted) count as nothing waiting,
  // so the caller just tries again later.
  if (s < 0)
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED
               ? AcceptResult::NothingWaiting
               : AcceptResult::Failed;
  const int one = 1;  // command lines go out at once, not held back to be joined with the next
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  connection = s;
  return AcceptResult::Accepted;
}

int ReceiveSome(SocketHandle socket, char* buffer, size_t size) {
  const ssize_t got = ::recv(int(socket), buffer, size, 0);
  if (got >= 0) return int(got);
  // An interrupted call is folded into kWouldBlock so the caller retries instead of dropping the
  // connection.
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kReceiveFailed;
}

bool SendAll(SocketHandle socket, std::string_view bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error, which returns false below,
    // instead of a SIGPIPE.
    const ssize_t sent = ::send(int(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(size_t(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // The remaining time is worked out again on every round, so all waits together stay within the
    // second: after 700 ms of waiting, the next poll gets at most 300.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{int(socket), POLLOUT, 0};
    ::poll(&entry, 1, int(left.count()));
  }
  return true;
}

void CloseSocket(SocketHandle& socket) {
  if (socket != kNoSocket) ::close(int(socket));
  socket = kNoSocket;
}

}  // namespace qm
