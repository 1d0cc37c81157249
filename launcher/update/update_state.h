// The launcher's update flow: the release check, the installer download and the hand-over to the
// installer. One UpdateState for the launcher's life; each job runs on a worker thread of its own,
// one at a time, and publishes its progress through atomics and a few strings under `lock`.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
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
  std::filesystem::path installerPath;  // written before the status becomes Downloaded
  std::string host;                     // the update server ("name" or "name:port")
  // Read on the UI thread when a job starts, so no worker reads the environment.
  std::string repository, assetText;
  HttpEnvironment http;
  std::filesystem::path downloadFolder;  // made for the download by StartInstallerDownload
  std::thread worker;
  std::atomic<bool> stop{false};  // set at exit: a running transfer ends promptly

  ~UpdateState();
};

// The update server compiled in (QM_UPDATE_HOST).
std::string_view UpdateHost();

// UI thread. Starts a release check unless a check or a download runs.
void StartUpdateCheck(UpdateState& update);
void RunReleaseCheck(UpdateState& update);
void FailUpdate(UpdateState& update, std::string text);

// UI thread. Starts the installer download when an update is available.
void StartInstallerDownload(UpdateState& update);
void RunInstallerDownload(UpdateState& update);

// UI thread, in state Downloaded: starts the installer into `installFolder`. False with a message
// when it cannot be started.
bool LaunchInstaller(UpdateState& update, const std::filesystem::path& installFolder, std::string& message);

// At exit: ends a running transfer and joins the worker.
void StopUpdateWork(UpdateState& update);

}  // namespace qm
