// "Collect logs": every log under "logs" and the VERSION file, the online log without Steam
// identities and every log without the user's home folder, packed by the install's 7-Zip into
// "Quillmarch-logs.zip" on the Desktop, which is then shown in the file manager. The work runs on a
// worker so the window keeps drawing; the home screen shows the outcome when it ends.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace qm {

constexpr uint64_t kLogSizeLimit = 2097152;  // a copied log keeps at most its last 2 MiB

// Copies `from` to `to` (making the folder), keeping only the last 2 MiB of a larger file behind
// a line that says how much was cut; `home` is replaced by "~" in every line. A source that cannot
// be read copies nothing. False when the copy could not be written whole (a full disk).
bool CopyWithSizeCut(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& home);

// Where a run puts things, found on the UI thread when it starts (they come from the environment,
// which the worker never reads).
struct CollectLogsPlaces {
  bool desktopFound = false;
  std::filesystem::path desktop;         // where the archive goes: the Desktop, or the home folder
  bool inHome = false;                   // a Linux home without a Desktop folder
  std::filesystem::path sevenZip;        // the install's 7-Zip, else the system's
  std::string home;                      // replaced by "~" in every log
  std::filesystem::path stagingBase;     // where the run's staging folder is made
  std::vector<std::string> environment;  // what 7-Zip starts with
};
// UI thread: reads the environment.
CollectLogsPlaces FindCollectLogsPlaces(const std::filesystem::path& installRoot);

// How long 7-Zip is given to make the archive.
constexpr std::chrono::milliseconds kArchiverLimit{30000};

// The whole operation but for showing the result. True on success: 7-Zip ended within
// `archiverLimit` with code 0 or 1 and `archive` exists. False with the message to show. A 7-Zip
// still running at the end of its wait is ended, so it can write no archive later. `copying` is
// cleared once the logs have been read.
bool CollectLogs(const std::filesystem::path& installRoot, const CollectLogsPlaces& places, std::string& message,
                 std::atomic<bool>* copying = nullptr, std::chrono::milliseconds archiverLimit = kArchiverLimit);

// The archive a run makes: "Quillmarch-logs.zip" on the Desktop.
std::filesystem::path LogArchivePath(const CollectLogsPlaces& places);

// The home screen's job: one run at a time on a worker thread.
struct CollectLogsJob {
  std::atomic<bool> busy{false};     // from the button press until the result is taken
  std::atomic<bool> copying{false};  // the logs are being read: no game or set-up may start
  std::mutex lock;                   // guards the result below
  bool finished = false;
  bool ok = false;
  std::string message;
  std::filesystem::path archive;
  bool archiveInHome = false;  // the archive goes to the home folder: there is no Desktop
  std::thread worker;

  ~CollectLogsJob();
};

// UI thread: starts a run unless one is under way.
void StartCollectLogs(CollectLogsJob& job, const std::filesystem::path& installRoot);

// UI thread, each frame: true once when a run has ended, with its outcome. A made archive is then
// shown in the file manager (started from here, where the environment is read safely).
bool TakeCollectLogsResult(CollectLogsJob& job, bool& ok, std::string& message);

}  // namespace qm
