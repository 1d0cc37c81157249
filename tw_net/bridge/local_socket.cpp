#include "bridge/local_socket.h"

#include <chrono>
#include <thread>

#include "bridge/log.h"

namespace tw {

Socket ListenLocal(int32_t port, int backlog) {
  const Socket s = TcpSocket();
  if (s != kInvalidSocket) SetExclusivePort(s);
  if (s == kInvalidSocket || !BindLoopback(s, uint16_t(port)) || !ListenOn(s, backlog)) {
    LogLine("cannot listen on 127.0.0.1:%u", unsigned(uint16_t(port)));
    if (s != kInvalidSocket) CloseSocket(s);
    return kInvalidSocket;
  }
  LogLine("listening on 127.0.0.1:%u", unsigned(uint16_t(port)));
  return s;
}

namespace {

Socket Connect(int32_t port, const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const Socket s = TcpSocket();
    if (s != kInvalidSocket && ConnectLoopback(s, uint16_t(port))) {
      SetNoDelay(s);
      return s;
    }
    if (s != kInvalidSocket) CloseSocket(s);
    if (stop.load() || std::chrono::steady_clock::now() >= deadline) return kInvalidSocket;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

const std::atomic<bool> never{false};

}  // namespace

Socket ConnectLocalUntil(int32_t port, const std::atomic<bool>& stop) {
  return Connect(port, stop, std::chrono::steady_clock::time_point::max());
}

Socket ConnectLocalWithin(int32_t port, std::chrono::seconds limit) {
  return Connect(port, never, std::chrono::steady_clock::now() + limit);
}

Socket ConnectLocal(int32_t port) { return ConnectLocalUntil(port, never); }

Socket AcceptStream(Socket listener) {
  const Socket s = AcceptOn(listener);
  if (s != kInvalidSocket) SetNoDelay(s);
  return s;
}

bool SendAll(Socket s, const char* data, size_t size) {
  while (size > 0) {
    const int piece = int(size < size_t(kChunk) ? size : size_t(kChunk));
    const int sent = SendSome(s, data, piece);
    if (sent <= 0) return false;
    data += sent;
    size -= size_t(sent);
  }
  return true;
}

}  // namespace tw
