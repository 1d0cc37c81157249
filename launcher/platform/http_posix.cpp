// HttpGet on libcurl with the same contract as the Windows client: the user agent, the time-outs,
// "Accept: application/json" on every request, TLS on every request (an http URL keeps its port,
// 80 by default), redirects to HTTPS only, the system's certificate store (or the one SSL_CERT_FILE
// names, as OpenSSL programs on Linux honour), the file written only for 200, 64 KiB chunks.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

#include "platform/http.h"

namespace qm {

namespace {

constexpr size_t kMaxHost = 255, kMaxPath = 2047;

// "https://host:port/path" from any http or https URL; false when it has no host or a part is
// too long.
bool SecureUrl(const std::string& url, std::string& secure) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  const std::string name = url.substr(0, scheme);
  const bool plain = name == "http" || name == "HTTP";
  if (!plain && name != "https" && name != "HTTPS") return false;
  const size_t hostStart = scheme + 3, pathStart = url.find('/', hostStart);
  const std::string hostPort =
      url.substr(hostStart, pathStart == std::string::npos ? std::string::npos : pathStart - hostStart);
  const std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
  const size_t colon = hostPort.rfind(':');
  const bool hasPort = colon != std::string::npos && hostPort.find(']', colon) == std::string::npos;
  const std::string host = hasPort ? hostPort.substr(0, colon) : hostPort;
  if (host.empty() || host.size() > kMaxHost || path.size() > kMaxPath) return false;
  const std::string port = hasPort ? hostPort.substr(colon + 1) : plain ? "80" : "443";
  secure = "https://" + host + ":" + port + path;
  return true;
}

struct Transfer {
  CURL* curl = nullptr;
  TransferProgress* progress = nullptr;
  std::string* body = nullptr;
  size_t bodyLimit = 0;
  const std::filesystem::path* filePath = nullptr;
  std::FILE* file = nullptr;
  bool fileTried = false, fileFailed = false;
  bool expectedStored = false;
  const std::atomic<bool>* stop = nullptr;
};

int32_t StatusOf(CURL* curl) {
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  return int32_t(code);
}

// Once the final response's head has come: its Content-Length, and the file for a 200.
void StartBody(Transfer& t) {
  if (!t.expectedStored) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
      t.progress->expected.store(uint64_t(length));
    t.expectedStored = true;
  }
  if (t.filePath && !t.fileTried && StatusOf(t.curl) == 200) {
    t.fileTried = true;
    t.file = std::fopen(t.filePath->c_str(), "wb");
    if (!t.file) t.fileFailed = true;
  }
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  StartBody(t);
  if (t.file) {
    if (std::fwrite(data, 1, n, t.file) != n) t.fileFailed = true;
  } else if (!t.filePath && t.body) {
    if (t.bodyLimit > 0 && t.body->size() + n > t.bodyLimit) return 0;  // ends the transfer
    t.body->append(data, n);
  }
  t.progress->received.fetch_add(n);
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<Transfer*>(user);
  return t.stop && t.stop->load() ? 1 : 0;  // non-zero ends the transfer
}

void StartCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpEnvironment CaptureHttpEnvironment() {
  auto read = [](std::initializer_list<const char*> names) {
    for (const char* name : names)
      // NOLINTNEXTLINE(concurrency-mt-unsafe): the environment is read on the UI thread only
      if (const char* value = std::getenv(name); value && *value) return std::string(value);
    return std::string();
  };
  HttpEnvironment environment;
  environment.caBundle = read({"SSL_CERT_FILE"});
  environment.proxy = read({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  environment.noProxy = read({"no_proxy", "NO_PROXY"});
  return environment;
}

bool HttpGet(TransferProgress& progress, const std::string& url, std::string* body, const std::filesystem::path* file,
             HttpOutcome& outcome, const std::atomic<bool>* stop, const HttpEnvironment& environment,
             std::chrono::milliseconds timeLimit, size_t bodyLimit) {
  std::string secure;
  if (!SecureUrl(url, secure)) return false;
  StartCurl();
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  Transfer t;
  t.curl = curl;
  t.progress = &progress;
  t.body = body;
  t.bodyLimit = bodyLimit;
  t.filePath = file;
  t.stop = stop;
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, secure.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Quillmarch-Launcher");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Name resolution and connection together 20 s (10 s each on Windows); then the transfer ends
  // when less than a byte a second came for 30 s.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 20000L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 65536L);
  if (timeLimit.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeLimit.count()));
  // The proxy as the environment gave it when the job started (an empty one: none), so libcurl
  // never reads the environment itself on this thread.
  curl_easy_setopt(curl, CURLOPT_PROXY, environment.proxy.c_str());
  if (!environment.noProxy.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, environment.noProxy.c_str());
  if (!environment.caBundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, environment.caBundle.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  const CURLcode result = curl_easy_perform(curl);
  const int32_t status = StatusOf(curl);
  // A response arrived. A redirect whose next hop could not be reached (anything but the refusal
  // to leave HTTPS) counts as no response, as WinHTTP reports it.
  bool ok =
      status > 0 && !(status >= 300 && status < 400 && result != CURLE_OK && result != CURLE_UNSUPPORTED_PROTOCOL);
  if (ok) {
    outcome.status = status;
    outcome.complete = result == CURLE_OK;
    curl_header* retry = nullptr;
    if (curl_easy_header(curl, "Retry-After", 0, CURLH_HEADER, -1, &retry) == CURLHE_OK && retry)
      outcome.retryAfter = retry->value;
    StartBody(t);  // an empty body never reached OnData: the file and the length still apply
  }
  if (t.file && std::fclose(t.file) != 0) t.fileFailed = true;
  if (file) ok = ok && t.fileTried && !t.fileFailed;
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return ok;
}

}  // namespace qm
