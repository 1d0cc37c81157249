// The update jobs on their worker: the release check, the installer download (to a temporary name,
// checked for completeness, length and digest before it takes its final name), and the hand-over.
#include "update/update_state.h"

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/installer.h"
#include "update/release_scan.h"
#include "update/sha256.h"

#ifndef QM_UPDATE_HOST
#define QM_UPDATE_HOST "updates.quillmarch.app"
#endif

namespace qm {

namespace {

constexpr const char* kDefaultRepository = "Brindlework/Quillmarch";
constexpr const char* kDefaultAssetText = "Quillmarch-Setup";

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
  if (status == Checking || status == Downloading) return;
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
  if (!HttpGet(update.progress, "https://" + host + "/api/v1/repos/" + repository + "/releases/latest", &body, nullptr,
               outcome, &update.stop, update.http)) {
    FailUpdate(update, "Could not reach " + host + ". Check your internet connection.");
    return;
  }
  if (outcome.status == 404) {  // the repository has no release yet
    std::lock_guard guard(update.lock);
    update.latestVersion = update.installedVersion;
    update.status.store(UpToDate);
    return;
  }
  if (outcome.status != 200) {
    FailUpdate(update, "The update server answered " + std::to_string(outcome.status) + ".");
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
  std::lock_guard guard(update.lock);
  update.latestVersion = tag;
  update.releaseNotes = ReadJsonString(body, "body", 0);
  update.downloadUrl = url;
  update.downloadDigest = digest;
  if (!IsNewerVersion(tag, update.installedVersion)) {
    update.status.store(UpToDate);
  } else if (!url.empty()) {
    update.status.store(UpdateAvailable);
  } else {
    update.message = "Version " + tag + " has no installer attached yet.";
    update.status.store(Failed);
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
  std::string url, version, digest;
  {
    std::lock_guard guard(update.lock);
    url = update.downloadUrl;
    version = update.latestVersion;
    digest = update.downloadDigest;
  }
  const std::filesystem::path folder = update.downloadFolder;
  std::string error;
  if (folder.empty()) {
    FailUpdate(update, "Download failed (0). Try again later.");
    return;
  }
  const std::filesystem::path installer =
      folder / ("Quillmarch-Setup-" + FileNameSafe(version) + std::string(InstallerSuffix()));
  std::filesystem::path partial = installer;
  partial += ".part";
  {
    std::lock_guard guard(update.lock);
    update.installerPath = installer;
  }
  HttpOutcome outcome;
  const bool ok = HttpGet(update.progress, url, nullptr, &partial, outcome, &update.stop, update.http);
  // Done only when the whole body came: it ended cleanly, has the announced length, and matches
  // the release's digest when there is one.
  const uint64_t expected = update.progress.expected.load(), received = update.progress.received.load();
  bool whole = ok && outcome.status == 200 && outcome.complete && (expected == 0 || received == expected);
  if (whole && !digest.empty()) whole = Sha256OfFile(partial) == digest;
  if (whole) whole = RenameReplacing(partial, installer, error);
  if (!whole) {
    RemoveFile(partial);
    if (InstallerSuffix() == ".run") RemoveFile(folder);  // the folder made for this download alone
    FailUpdate(update, "Download failed (" + std::to_string(outcome.status) + "). Try again later.");
    return;
  }
  update.status.store(Downloaded);
}

bool LaunchInstaller(UpdateState& update, const std::filesystem::path& installFolder, std::string& message) {
  std::filesystem::path installer;
  {
    std::lock_guard guard(update.lock);
    installer = update.installerPath;
  }
  int errorCode = 0;
  if (StartInstaller(installer, installFolder, errorCode)) return true;
  message = "Could not start the installer (error " + std::to_string(errorCode) + ").";
  return false;
}

void StopUpdateWork(UpdateState& update) {
  update.stop.store(true);
  if (update.worker.joinable()) update.worker.join();
}

}  // namespace qm
