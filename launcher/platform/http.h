// The launcher's one kind of web request: a blocking HTTPS GET, run on the update worker only. It
// either collects the body in memory or streams it into a file, and publishes byte counts that the
// UI turns into a download bar. Every request goes over TLS, whatever the URL's scheme, with the
// platform's certificate checks; redirects are followed, never from HTTPS to HTTP.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qm {

// Counters shared with the UI thread. HttpGet never resets them.
struct TransferProgress {
  std::atomic<uint64_t> received{0};  // body bytes read so far, added after each chunk is handed on
  std::atomic<uint64_t> expected{0};  // the response's Content-Length, stored when it has one
};

// What a request takes from the process environment (the certificate bundle and proxy settings
// on Linux), read on the UI thread when a job starts: a worker never reads the environment, which
// the UI thread changes around game starts.
struct HttpEnvironment {
  std::string caBundle, proxy, noProxy;
};
HttpEnvironment CaptureHttpEnvironment();

struct HttpOutcome {
  int32_t status = 0;      // the status code once a response arrived; 0 before (or unreadable)
  bool complete = false;   // the body ended cleanly (a transfer that broke off, or was stopped, did not)
  std::string retryAfter;  // the response's Retry-After header, as sent
};

// GETs `url`. With `file`, the body goes into that file, created only when the status is 200;
// otherwise with `body`, chunks are appended to it. False when no response arrived; with a file,
// also when the file could not be created or written whole. `stop`, when set by another thread,
// ends the transfer promptly (it then is not complete). A `timeLimit` above zero ends the whole
// request after that long, as a stop does; a `bodyLimit` above zero ends a body collected in memory
// that would grow past it (a hostile server cannot fill the memory).
bool HttpGet(TransferProgress& progress, const std::string& url, std::string* body, const std::filesystem::path* file,
             HttpOutcome& outcome, const std::atomic<bool>* stop = nullptr, const HttpEnvironment& environment = {},
             std::chrono::milliseconds timeLimit = {}, size_t bodyLimit = 0);

}  // namespace qm
