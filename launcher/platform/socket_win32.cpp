// Winsock 2.2 for the control connection. Sockets are made without handle inheritance (a child
// started with inherited handles would otherwise hold the service's connection open) and put into
// non-blocking mode. Declarations are our own: the few calls and records used here.
#include <chrono>

#include "platform/socket.h"
#include "platform/win32_api.h"

extern "C" {
// The record WSAStartup fills; it is only passed in and never read, so only its size and field
// layout matter.
struct QmWsaData {
  unsigned short wVersion, wHighVersion;
  unsigned short iMaxSockets, iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[257];
  char szSystemStatus[129];
};
// The 16-byte IPv4 address record; sin_port and sin_addr hold network byte order.
struct QmSockAddrIn {
  short sin_family;
  unsigned short sin_port;
  unsigned long sin_addr;
  char sin_zero[8];
};
// The poll record WSAPoll takes, with a 64-bit socket field.
struct QmPollFd {
  unsigned long long fd;
  short events, revents;
};
using QmSocket = unsigned long long;
__declspec(dllimport) int __stdcall WSAStartup(unsigned short version, QmWsaData* data);
__declspec(dllimport) QmSocket
    __stdcall WSASocketW(int af, int type, int protocol, void* info, unsigned group, unsigned long flags);
__declspec(dllimport) int __stdcall WSAGetLastError();
__declspec(dllimport) int __stdcall WSAPoll(QmPollFd* fds, unsigned long count, int timeout);
__declspec(dllimport) int __stdcall ioctlsocket(QmSocket s, long command, unsigned long* argument);
__declspec(dllimport) int __stdcall setsockopt(QmSocket s, int level, int name, const char* value, int length);
__declspec(dllimport) int __stdcall bind(QmSocket s, const void* address, int length);
__declspec(dllimport) int __stdcall listen(QmSocket s, int backlog);
__declspec(dllimport) int __stdcall getsockname(QmSocket s, void* address, int* length);
__declspec(dllimport) QmSocket __stdcall accept(QmSocket s, void* address, int* length);
__declspec(dllimport) int __stdcall recv(QmSocket s, char* buffer, int length, int flags);
__declspec(dllimport) int __stdcall send(QmSocket s, const char* buffer, int length, int flags);
__declspec(dllimport) int __stdcall closesocket(QmSocket s);
}

namespace qm {

namespace {

constexpr int kAfInet = 2, kSockStream = 1, kIpProtoTcp = 6, kTcpNoDelay = 1;
// Overlapped matches what plain socket() makes; no-handle-inherit keeps a child process from ever
// receiving the socket.
constexpr unsigned long kFlagOverlapped = 0x01, kFlagNoHandleInherit = 0x80;
// The ioctl code exceeds the range of long, so it is written unsigned and cast.
constexpr long kFionbio = long(0x8004667Eu);
constexpr int kWsaEWouldBlock = 10035, kWsaEInterrupted = 10004, kWsaEConnReset = 10054;
constexpr short kPollWriteNormal = 0x0010;
// An invalid socket has every bit set.
constexpr QmSocket kInvalid = ~0ull;

void StartWinsock() {
  QmWsaData data{};
  WSAStartup(0x0202, &data);  // counted by Winsock; never stopped, as the launcher may connect again
}

// A nonzero argument to this ioctl switches the socket to non-blocking; false when the call fails.
bool MakeNonBlocking(QmSocket s) {
  unsigned long one = 1;
  return ioctlsocket(s, kFionbio, &one) == 0;
}

}  // namespace

bool ListenOnLoopback(SocketHandle& listener, uint16_t& port) {
  listener = kNoSocket;
  // Called on every listen; Winsock counts the starts, so a second listen needs no special case.
  StartWinsock();
  const QmSocket s = WSASocketW(kAfInet, kSockStream, kIpProtoTcp, nullptr, 0, kFlagOverlapped | kFlagNoHandleInherit);
  if (s == kInvalid) return false;
  QmSockAddrIn address{};
  address.sin_family = kAfInet;
  address.sin_addr = 0x0100007Ful;  // 127.0.0.1 in network order
  int length = sizeof address;
  // Steps run in order and stop at the first failure, which closes the socket; non-blocking comes
  // last, once the socket listens.
  if (bind(s, &address, sizeof address) != 0 || listen(s, 1) != 0 || getsockname(s, &address, &length) != 0 ||
      !MakeNonBlocking(s)) {
    closesocket(s);
    return false;
  }
  // The port comes back in network order and is byte-swapped by hand: stored 0x901F becomes
  // 0x1F90, which is 8080.
  port = uint16_t((address.sin_port >> 8) | (address.sin_port << 8));
  listener = SocketHandle(s);
  return true;
}

AcceptResult AcceptConnection(SocketHandle listener, SocketHandle& connection) {
  // On the non-blocking listener an empty queue gives kInvalid with WSAEWOULDBLOCK.
  const QmSocket s = accept(QmSocket(listener), nullptr, nullptr);
  if (s == kInvalid) {
    const int error = WSAGetLastError();
    // A connection reset before it was accepted counts as nothing waiting, like the POSIX aborted
    // case.
    return error == kWsaEWouldBlock || error == kWsaEInterrupted || error == kWsaEConnReset
               ? AcceptResult::NothingWaiting
               : AcceptResult::Failed;
  }
  // Accept takes no no-inherit flag, so inheritance is cleared on the new handle right after it is
  // made.
  win32::SetHandleInformation(reinterpret_cast<win32::Handle>(s), win32::kHandleFlagInherit, 0);
  // Set on the new socket so ReceiveSome and SendAll never block on it.
  MakeNonBlocking(s);
  const int one = 1;  // command lines go out at once, not held back to be joined with the next
  setsockopt(s, kIpProtoTcp, kTcpNoDelay, reinterpret_cast<const char*>(&one), sizeof one);
  connection = SocketHandle(s);
  return AcceptResult::Accepted;
}

int ReceiveSome(SocketHandle socket, char* buffer, size_t size) {
  // The size is cast to int, so callers pass buffers that fit in an int.
  const int got = recv(QmSocket(socket), buffer, int(size), 0);
  if (got >= 0) return got;
  // Only WSAEWOULDBLOCK means nothing waiting; every other error is kReceiveFailed.
  return WSAGetLastError() == kWsaEWouldBlock ? kWouldBlock : kReceiveFailed;
}

bool SendAll(SocketHandle socket, std::string_view bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!bytes.empty()) {
    // Windows has no SIGPIPE, so no flag is needed here to guard a send to a closed peer.
    const int sent = send(QmSocket(socket), bytes.data(), int(bytes.size()), 0);
    if (sent > 0) {
      bytes.remove_prefix(size_t(sent));
      continue;
    }
    // A zero return and would-block both fall through to waiting for room, within the shared
    // one-second deadline.
    if (sent < 0 && WSAGetLastError() != kWsaEWouldBlock) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    QmPollFd entry{QmSocket(socket), kPollWriteNormal, 0};
    // Waits only for room to write; the loop retries the send whatever the result, and the
    // deadline bounds it.
    WSAPoll(&entry, 1, int(left.count()));
  }
  return true;
}

void CloseSocket(SocketHandle& socket) {
  if (socket != kNoSocket) closesocket(QmSocket(socket));
  socket = kNoSocket;
}

}  // namespace qm
