// The launcher's update flow: the release check, the installer download and the hand-over to the
// installer. One UpdateState for the launcher's life; each job runs on a worker thread of its own,
// one at a time, and publishes its progress through atomics and a few strings under `lock`.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/http.h"

namespace qm {

enum UpdateStatus : int32_t {
  Idle = 0,
  Checking = 1,
  UpToDate = 2,
  UpdateAvailable = 3,
  Downloading = 4,
  Downloaded = 5,
  Failed = 6,
};

struct UpdateState {
  std::atomic<int32_t> status{Idle};
  TransferProgress progress;  // byte counters of the current transfer
  // Guards the strings and the path below; never held across a network call.
  std::mutex lock;
  std::string installedVersion, latestVersion, releaseNotes, downloadUrl, message;
  std::string downloadDigest;           // the chosen asset's SHA-256 (hex) when the release gives one
  std::string signatureUrl;             // the installer's minisign signature, published beside it
  std::string signature;                // its text once downloaded; checked again before the start
  std::string failedVersion;            // an update an earlier run handed over that did not install
  std::filesystem::path installerPath;  // written before the status becomes Downloaded
  std::string host;                     // the update server ("name" or "name:port")
  // Read on the UI thread when a job starts, so no worker reads the environment.
  std::string repository, assetText;
  HttpEnvironment http;
  std::filesystem::path downloadFolder;  // made for the download by StartInstallerDownload
  std::thread worker;
  std::atomic<bool> stop{false};  // set at exit: a running transfer ends promptly
  // The server asked to be left alone (403, 429): no check starts before this steady-clock time
  // (milliseconds since the clock's epoch).
  std::atomic<int64_t> retryNotBefore{0};
  std::chrono::milliseconds checkTimeLimit{std::chrono::seconds(60)};  // the whole check's deadline

  ~UpdateState();
};

// The update server compiled in (QM_UPDATE_HOST).
std::string_view UpdateHost();

// How every message about a missing or wrong signature begins; such an installer is deleted.
inline constexpr std::string_view kNotVerified = "The update could not be verified";

// The file an update hand-over leaves in the install root with the version it installs; the next
// start learns from it whether the update went through.
inline constexpr const char* kPendingUpdateFile = "update.pending";

// UI thread, at start: reads and removes the hand-over's record. True when the update it names did
// not install (the running version is another); `failedVersion` then holds it.
bool TakeFailedUpdate(UpdateState& update, const std::filesystem::path& installRoot);

// No check may start yet: the server asked for a pause.
bool CheckMustWait(const UpdateState& update);

// UI thread. Starts a release check unless a check or a download runs.
void StartUpdateCheck(UpdateState& update);
void RunReleaseCheck(UpdateState& update);
void FailUpdate(UpdateState& update, std::string text);

// UI thread. Starts the installer download when an update is available.
void StartInstallerDownload(UpdateState& update);
void RunInstallerDownload(UpdateState& update);

// UI thread, in state Downloaded: checks the installer's signature again, records the hand-over and
// starts the installer into `installFolder`. False with a message when it cannot be started; an
// installer that is gone or no longer verifies is deleted and offered for download again.
bool LaunchInstaller(UpdateState& update, const std::filesystem::path& installFolder, std::string& message);

// At exit: ends a running transfer and joins the worker.
void StopUpdateWork(UpdateState& update);

}  // namespace qm
