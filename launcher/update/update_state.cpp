// The update jobs on their worker: the release check, the installer download (to a temporary name,
// checked for completeness, length and digest before it takes its final name), and the hand-over.
#include "update/update_state.h"

#include <algorithm>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/installer.h"
#include "update/release_scan.h"
#include "update/sha256.h"
#include "update/signature.h"

#ifndef QM_UPDATE_HOST
#define QM_UPDATE_HOST "updates.quillmarch.app"
#endif

namespace qm {

namespace {

constexpr const char* kDefaultRepository = "Brindlework/Quillmarch";
constexpr const char* kDefaultAssetText = "Quillmarch-Setup";
// Far above any real answer: a release's JSON, a signature file.
constexpr size_t kMaxReleaseBytes = 4 << 20, kMaxSignatureBytes = 16 << 10;

std::string EnvOr(const char* name, const char* fallback) {
  const std::string value = GetEnvVar(name).value_or("");
  return value.empty() ? fallback : value;
}

// Starts `job` on a new worker, the previous one joined first.
template <typename Job>
void StartWorker(UpdateState& update, int32_t status, Job job) {
  if (update.worker.joinable()) update.worker.join();
  update.status.store(status);
  update.worker = std::thread(job);
}

void RemoveFile(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "in a minute", "in 5 minutes", "in 3 hours".
std::string WaitText(int64_t seconds) {
  const int64_t minutes = (seconds + 59) / 60;
  if (minutes <= 1) return "in a minute";
  if (minutes < 120) return "in " + std::to_string(minutes) + " minutes";
  return "in " + std::to_string((minutes + 59) / 60) + " hours";
}

std::string NotVerified(const std::string& why) {
  return std::string(kNotVerified) + " (" + why + "), so it was not installed. Try again later.";
}

// The installer's name as published and saved: "Quillmarch-Setup-" + tag + the system's suffix.
std::string InstallerName(const std::string& version) {
  return "Quillmarch-Setup-" + FileNameSafe(version) + std::string(InstallerSuffix());
}

}  // namespace

UpdateState::~UpdateState() { StopUpdateWork(*this); }

std::string_view UpdateHost() { return QM_UPDATE_HOST; }

void FailUpdate(UpdateState& update, std::string text) {
  std::lock_guard guard(update.lock);
  update.message = std::move(text);
  update.status.store(Failed);
}

void StartUpdateCheck(UpdateState& update) {
  const int32_t status = update.status.load();
  if (status == Checking || status == Downloading || CheckMustWait(update)) return;
  update.repository = EnvOr("TW_UPDATE_REPO", kDefaultRepository);
  update.assetText = EnvOr("TW_UPDATE_ASSET", kDefaultAssetText);
  update.http = CaptureHttpEnvironment();
  StartWorker(update, Checking, [&update] { RunReleaseCheck(update); });
}

void RunReleaseCheck(UpdateState& update) {
  const std::string repository = update.repository.empty() ? kDefaultRepository : update.repository;
  const std::string assetText = update.assetText.empty() ? kDefaultAssetText : update.assetText;
  const std::string host = update.host.empty() ? std::string(UpdateHost()) : update.host;
  std::string body;
  HttpOutcome outcome;
  const auto started = std::chrono::steady_clock::now();
  if (!HttpGet(update.progress, "https://" + host + "/api/v1/repos/" + repository + "/releases/latest", &body, nullptr,
               outcome, &update.stop, update.http, update.checkTimeLimit, kMaxReleaseBytes)) {
    FailUpdate(update, "Could not reach " + host + ". Check your internet connection.");
    return;
  }
  if (outcome.status == 404) {  // the repository has no release yet
    std::lock_guard guard(update.lock);
    update.latestVersion = update.installedVersion;
    update.status.store(UpToDate);
    return;
  }
  if (outcome.status == 403 || outcome.status == 429) {  // rate limited: wait as the server asks
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t wait = RetryAfterSeconds(outcome.retryAfter, now);
    if (wait >= 0) update.retryNotBefore.store(SteadyMilliseconds() + std::max<int64_t>(wait, 60) * 1000);
    FailUpdate(update,
               "The update server is busy. Try again " + (wait >= 0 ? WaitText(wait) : std::string("later")) + ".");
    return;
  }
  if (outcome.status != 200) {
    FailUpdate(update, "The update server answered " + std::to_string(outcome.status) + ".");
    return;
  }
  if (!outcome.complete) {  // a part of a release is no release
    const bool late = std::chrono::steady_clock::now() - started >= update.checkTimeLimit;
    FailUpdate(update, late ? "The update server took too long to answer. Try again later."
                            : "The update server's answer was cut short. Try again later.");
    return;
  }
  // A page without a release (a captive portal, a proxy's answer) is no news about versions.
  const std::string tag = ReadJsonString(body, "tag_name", 0);
  if (tag.empty()) {
    FailUpdate(update, "The update server sent no release.");
    return;
  }
  std::string digest;
  const std::string url = ChooseInstallerUrl(body, assetText, InstallerSuffix(), &digest);
  const std::string signatureUrl = ChooseSignatureUrl(body, url);
  std::lock_guard guard(update.lock);
  update.latestVersion = tag;
  update.releaseNotes = ReadJsonString(body, "body", 0);
  update.downloadUrl = url;
  update.downloadDigest = digest;
  update.signatureUrl = signatureUrl;
  if (!OffersUpdate(tag, update.installedVersion)) {
    update.status.store(UpToDate);
  } else if (url.empty()) {
    update.message = "Version " + tag + " has no installer attached yet.";
    update.status.store(Failed);
  } else if (signatureUrl.empty()) {
    update.message = std::string(kNotVerified) + " (version " + tag + " has no signature), so it cannot be installed.";
    update.status.store(Failed);
  } else {
    update.status.store(UpdateAvailable);
  }
}

void StartInstallerDownload(UpdateState& update) {
  if (update.status.load() != UpdateAvailable) return;
  update.progress.received.store(0);
  update.progress.expected.store(0);
  update.http = CaptureHttpEnvironment();
  std::string error;
  update.downloadFolder.clear();
  if (!InstallerFolder(update.downloadFolder, error)) update.downloadFolder.clear();
  StartWorker(update, Downloading, [&update] { RunInstallerDownload(update); });
}

void RunInstallerDownload(UpdateState& update) {
  std::string url, version, digest, signatureUrl;
  {
    std::lock_guard guard(update.lock);
    url = update.downloadUrl;
    version = update.latestVersion;
    digest = update.downloadDigest;
    signatureUrl = update.signatureUrl;
  }
  const std::filesystem::path folder = update.downloadFolder;
  std::string error;
  if (folder.empty()) {
    FailUpdate(update, "Download failed (0). Try again later.");
    return;
  }
  const std::filesystem::path installer = folder / InstallerName(version);
  std::filesystem::path partial = installer;
  partial += ".part";
  {
    std::lock_guard guard(update.lock);
    update.installerPath = installer;
    update.signature.clear();
  }
  auto fail = [&](std::string text) {
    RemoveFile(partial);
    if (InstallerSuffix() == ".run") RemoveFile(folder);  // the folder made for this download alone
    FailUpdate(update, std::move(text));
  };
  HttpOutcome outcome;
  const bool ok = HttpGet(update.progress, url, nullptr, &partial, outcome, &update.stop, update.http);
  // Done only when the whole body came: it ended cleanly, has the announced length, and matches
  // the release's digest when there is one.
  const uint64_t expected = update.progress.expected.load(), received = update.progress.received.load();
  bool whole = ok && outcome.status == 200 && outcome.complete && (expected == 0 || received == expected);
  if (whole && !digest.empty()) whole = Sha256OfFile(partial) == digest;
  if (!whole) {
    fail("Download failed (" + std::to_string(outcome.status) + "). Try again later.");
    return;
  }
  // The signature, from beside the installer; nothing runs that does not verify against our key.
  TransferProgress signatureProgress;
  HttpOutcome signatureOutcome;
  std::string signature;
  if (!HttpGet(signatureProgress, signatureUrl, &signature, nullptr, signatureOutcome, &update.stop, update.http,
               update.checkTimeLimit, kMaxSignatureBytes) ||
      signatureOutcome.status != 200 || !signatureOutcome.complete) {
    fail("Download failed (" + std::to_string(signatureOutcome.status) + "). Try again later.");
    return;
  }
  if (!VerifyInstallerSignature(partial, signature, installer.filename().string(), UpdateKeys(), error)) {
    fail(NotVerified(error));
    return;
  }
  if (!RenameReplacing(partial, installer, error)) {
    fail("Download failed (200). Try again later.");
    return;
  }
  {
    std::lock_guard guard(update.lock);
    update.signature = signature;
  }
  update.status.store(Downloaded);
}

bool LaunchInstaller(UpdateState& update, const std::filesystem::path& installFolder, std::string& message) {
  std::filesystem::path installer;
  std::string signature, version;
  {
    std::lock_guard guard(update.lock);
    installer = update.installerPath;
    signature = update.signature;
    version = update.latestVersion;
  }
  // The file waited in a folder of the user's: it must still be the one that was verified.
  std::string error;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(installer, ec)) {
    message = "The downloaded update is gone. Download it again.";
    update.status.store(UpdateAvailable);
    return false;
  }
  if (!VerifyInstallerSignature(installer, signature, installer.filename().string(), UpdateKeys(), error)) {
    RemoveFile(installer);
    message = NotVerified(error);
    update.status.store(UpdateAvailable);
    return false;
  }
  WriteFileAtomic(installFolder / kPendingUpdateFile, version + "\n", error);  // a failure only loses the report
  int errorCode = 0;
  if (StartInstaller(installer, installFolder, errorCode)) return true;
  RemoveFile(installFolder / kPendingUpdateFile);
  message = "Could not start the installer (error " + std::to_string(errorCode) + ").";
  FailUpdate(update, message);  // "Check for updates" again, not the same start at every opening
  return false;
}

bool TakeFailedUpdate(UpdateState& update, const std::filesystem::path& installRoot) {
  std::string pending;
  const std::filesystem::path record = installRoot / kPendingUpdateFile;
  if (!ReadFirstLine(record, pending)) return false;
  RemoveFile(record);
  while (!pending.empty() && (pending.back() == '\r' || pending.back() == ' ')) pending.pop_back();
  // Installed, or overtaken since by a newer install made by hand.
  if (pending.empty() || CompareVersions(update.installedVersion, pending) >= 0) return false;
  std::lock_guard guard(update.lock);
  update.failedVersion = pending;
  return true;
}

bool CheckMustWait(const UpdateState& update) { return SteadyMilliseconds() < update.retryNotBefore.load(); }

void StopUpdateWork(UpdateState& update) {
  update.stop.store(true);
  if (update.worker.joinable()) update.worker.join();
}

}  // namespace qm
