// HttpGet on WinHTTP: a synchronous session with automatic proxy, the four time-outs, a "GET" with
// WINHTTP_FLAG_SECURE whatever the scheme, "Accept: application/json", WinHTTP's own redirect
// policy and certificate checks, and the body read in 64 KiB chunks. Declarations are our own.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "platform/win32_api.h"

extern "C" {
using QmInternet = void*;
struct QmUrlComponents {
  unsigned long structSize;
  wchar_t* scheme;
  unsigned long schemeLength;
  int schemeKind;
  wchar_t* hostName;
  unsigned long hostNameLength;
  unsigned short port;
  wchar_t* userName;
  unsigned long userNameLength;
  wchar_t* password;
  unsigned long passwordLength;
  wchar_t* urlPath;
  unsigned long urlPathLength;
  wchar_t* extraInfo;
  unsigned long extraInfoLength;
};
__declspec(dllimport) int __stdcall WinHttpCrackUrl(const wchar_t* url, unsigned long length, unsigned long flags,
                                                    QmUrlComponents* components);
__declspec(dllimport) QmInternet
    __stdcall WinHttpOpen(const wchar_t* agent, unsigned long accessType, const wchar_t* proxy, const wchar_t* bypass,
                          unsigned long flags);
__declspec(dllimport) int __stdcall WinHttpSetTimeouts(QmInternet handle, int resolve, int connect, int send,
                                                       int receive);
__declspec(dllimport) QmInternet
    __stdcall WinHttpConnect(QmInternet session, const wchar_t* server, unsigned short port, unsigned long reserved);
__declspec(dllimport) QmInternet
    __stdcall WinHttpOpenRequest(QmInternet connection, const wchar_t* verb, const wchar_t* object,
                                 const wchar_t* version, const wchar_t* referrer, const wchar_t** acceptTypes,
                                 unsigned long flags);
__declspec(dllimport) int __stdcall WinHttpSendRequest(QmInternet request, const wchar_t* headers,
                                                       unsigned long headersLength, void* optional,
                                                       unsigned long optionalLength, unsigned long totalLength,
                                                       uintptr_t context);
__declspec(dllimport) int __stdcall WinHttpReceiveResponse(QmInternet request, void* reserved);
__declspec(dllimport) int __stdcall WinHttpQueryHeaders(QmInternet request, unsigned long infoLevel,
                                                        const wchar_t* name, void* buffer, unsigned long* length,
                                                        unsigned long* index);
__declspec(dllimport) int __stdcall WinHttpReadData(QmInternet request, void* buffer, unsigned long toRead,
                                                    unsigned long* read);
__declspec(dllimport) int __stdcall WinHttpCloseHandle(QmInternet handle);
}

namespace qm {

namespace {

constexpr unsigned long kAccessAutomaticProxy = 4, kFlagSecure = 0x00800000;
constexpr unsigned long kQueryStatusCode = 19, kQueryContentLength = 5, kQueryRetryAfter = 36,
                        kQueryFlagNumber = 0x20000000;
constexpr unsigned long kHeadersLengthFromTerminator = ~0ul;
constexpr unsigned long kChunk = 65536;

// The session, connection and request. A stop from another thread closes them, which is how a
// blocking WinHTTP call is cancelled: the call then fails and the transfer ends.
struct Handles {
  QmInternet session = nullptr, connection = nullptr, request = nullptr;
  std::mutex lock;
  bool closed = false;
  void Close() {
    std::lock_guard guard(lock);
    if (closed) return;
    closed = true;
    for (QmInternet h : {request, connection, session})
      if (h) WinHttpCloseHandle(h);
  }
  ~Handles() { Close(); }
};

// Watches `stop` and the time limit while a request runs and closes its handles when either comes.
class StopWatch {
 public:
  StopWatch(Handles& handles, const std::atomic<bool>* stop, std::chrono::milliseconds timeLimit) {
    if (!stop && timeLimit.count() <= 0) return;
    const auto deadline = timeLimit.count() > 0 ? std::chrono::steady_clock::now() + timeLimit
                                                : std::chrono::steady_clock::time_point::max();
    thread_ = std::thread([this, &handles, stop, deadline] {
      std::unique_lock guard(lock_);
      while (!done_) {
        if ((stop && stop->load()) || std::chrono::steady_clock::now() >= deadline) {
          fired_.store(true);
          handles.Close();
          return;
        }
        wake_.wait_for(guard, std::chrono::milliseconds(50));
      }
    });
  }
  bool Fired() const { return fired_.load(); }
  ~StopWatch() {
    {
      std::lock_guard guard(lock_);
      done_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace

HttpEnvironment CaptureHttpEnvironment() { return {}; }  // WinHTTP reads the system's own settings

bool HttpGet(TransferProgress& progress, const std::string& url, std::string* body, const std::filesystem::path* file,
             HttpOutcome& outcome, const std::atomic<bool>* stop, const HttpEnvironment&,
             std::chrono::milliseconds timeLimit, size_t bodyLimit) {
  const std::wstring wideUrl = win32::Wide(url);
  // Fixed buffers of 256 and 2048 wide characters; the lengths set below tell WinHttpCrackUrl how
  // much room each one has, and the other component fields stay null.
  wchar_t host[256] = {}, path[2048] = {};
  QmUrlComponents parts{};
  parts.structSize = sizeof parts;
  parts.hostName = host;
  parts.hostNameLength = 256;
  parts.urlPath = path;
  parts.urlPathLength = 2048;
  // A length of 0 means the URL is read up to its null terminator; the port filled in here,
  // written in the URL or the scheme's default, is the one used for the connection.
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) return false;
  Handles h;
  {
    // The handles are opened under the same lock Close takes, so a closing thread never reads the
    // three fields while they are half-written.
    std::lock_guard guard(h.lock);
    h.session = WinHttpOpen(L"Quillmarch-Launcher", kAccessAutomaticProxy, nullptr, nullptr, 0);
    if (!h.session) return false;
    // These are milliseconds for each step: resolve 10 s, connect 10 s, send 15 s, receive 30 s;
    // the overall timeLimit is a separate limit kept by the StopWatch.
    WinHttpSetTimeouts(h.session, 10000, 10000, 15000, 30000);
    h.connection = WinHttpConnect(h.session, host, parts.port, 0);
    if (!h.connection) return false;
    h.request = WinHttpOpenRequest(h.connection, L"GET", path, nullptr, nullptr, nullptr, kFlagSecure);
    if (!h.request) return false;
  }
  // The StopWatch is made after all three handles exist and before the first blocking call, so a
  // stop or the deadline can cut off the send, the wait for a response, or any read.
  StopWatch watch(h, stop, timeLimit);
  if (!WinHttpSendRequest(h.request, L"Accept: application/json\r\n", kHeadersLengthFromTerminator, nullptr, 0, 0, 0) ||
      !WinHttpReceiveResponse(h.request, nullptr))
    return false;
  unsigned long status = 0, size = sizeof status;
  // The result is not checked: if the query fails, status stays 0, and a file download then writes
  // nothing and returns false.
  WinHttpQueryHeaders(h.request, kQueryStatusCode | kQueryFlagNumber, nullptr, &status, &size, nullptr);
  outcome.status = int32_t(status);
  wchar_t length[32] = {};
  // WinHTTP takes buffer sizes in bytes, which sizeof gives for the wide array: 32 characters of 2
  // bytes each, so 64.
  size = sizeof length;
  if (WinHttpQueryHeaders(h.request, kQueryContentLength, nullptr, length, &size, nullptr)) {
    int64_t value = 0;
    // Only the leading decimal digits count, so L"1048576" gives 1048576. Without the header,
    // expected keeps whatever it held before.
    for (const wchar_t* c = length; *c >= L'0' && *c <= L'9'; ++c) value = value * 10 + (*c - L'0');
    progress.expected.store(uint64_t(value));
  }
  wchar_t retryAfter[64] = {};
  size = sizeof retryAfter;
  // The value is appended as narrow text to whatever outcome.retryAfter already holds, with each
  // character above 127 replaced by '?'.
  if (WinHttpQueryHeaders(h.request, kQueryRetryAfter, nullptr, retryAfter, &size, nullptr))
    for (const wchar_t* c = retryAfter; *c; ++c) outcome.retryAfter += char(*c < 128 ? *c : '?');
  // The file is not inheritable: a game or build started meanwhile must not hold it open.
  win32::Handle out = win32::kInvalidHandle;
  bool fileFailed = false;
  // Only a 200 response opens the file; any other status still has its body read below, but
  // nothing is stored.
  if (file && status == 200) {
    // Share mode 0 keeps every other opener out while the file is written, and kCreateAlways
    // replaces an existing file.
    out = win32::CreateFileW(file->c_str(), win32::kGenericWrite, 0, nullptr, win32::kCreateAlways,
                             win32::kAttributeNormal, nullptr);
    if (out == win32::kInvalidHandle) fileFailed = true;
  }
  std::vector<char> buffer(kChunk);
  bool complete = false;
  for (;;) {
    if (watch.Fired()) break;
    unsigned long got = 0;
    // A read fails once a stop or the deadline has closed the handles, or on a network error;
    // either way complete stays false.
    if (!WinHttpReadData(h.request, buffer.data(), kChunk, &got)) break;
    if (got == 0) {
      complete = true;  // the body ended cleanly
      break;
    }
    // A failed write sets fileFailed but does not end the loop, so the rest of the body is still
    // read and counted.
    if (out != win32::kInvalidHandle) {
      win32::Dword written = 0;
      if (!win32::WriteFile(out, buffer.data(), got, &written, nullptr) || written != got) fileFailed = true;
    } else if (!file && body) {
      // For example, with a limit of 100000, 98304 bytes held and 4096 more arriving, 102400 is
      // over the limit, so the loop stops and the body keeps its 98304 bytes.
      if (bodyLimit > 0 && body->size() + got > bodyLimit) break;  // not complete
      body->append(buffer.data(), got);
    }
    // Every chunk is counted, stored or not, so progress moves even while a body that is not kept
    // is drained.
    progress.received.fetch_add(got);
  }
  // A failed close counts as a failed write, because data may not have reached the disk.
  if (out != win32::kInvalidHandle && !win32::CloseHandle(out)) fileFailed = true;
  outcome.complete = complete;
  // A body-only call returns true for any response that got this far; the caller reads
  // outcome.status and outcome.complete to judge it.
  if (!file) return true;
  return status == 200 && !fileFailed;
}

}  // namespace qm
