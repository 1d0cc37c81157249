// "Collect logs": every log under "logs" and the VERSION file, the online log without Steam
// identities and every log without the user's home folder, packed by the install's 7-Zip into
// "Quillmarch-logs.zip" on the Desktop, which is then shown in the file manager. The work runs on a
// worker so the window keeps drawing; the home screen shows the outcome when it ends.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/process.h"

namespace qm {

constexpr uint64_t kLogSizeLimit = 2097152;  // a copied log keeps at most its last 2 MiB

// Copies `from` to `to` (making the folder), keeping only the last 2 MiB of a larger file behind
// a line that says how much was cut; `home` is replaced by "~" in every line. A source that cannot
// be read copies nothing.
void CopyWithSizeCut(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& home);

// The whole operation. True on success: 7-Zip ended within its 30 s with code 0 or 1 and the
// archive exists; it is then shown in the file manager. False with the message to show.
// `archiver` gets 7-Zip's process when it still runs at the end of the wait, for the UI thread
// to let go of. `copying` is cleared once the logs have been read.
bool CollectLogs(const std::filesystem::path& installRoot, std::string& message, ProcessHandle& archiver,
                 std::atomic<bool>* copying = nullptr);

// The home screen's job: one run at a time on a worker thread.
struct CollectLogsJob {
  std::atomic<bool> busy{false};     // from the button press until the result is taken
  std::atomic<bool> copying{false};  // the logs are being read: no game or set-up may start
  std::mutex lock;                   // guards the result below
  bool finished = false;
  bool ok = false;
  std::string message;
  ProcessHandle archiver;  // 7-Zip, still running after its wait
  std::thread worker;

  ~CollectLogsJob();
};

// UI thread: starts a run unless one is under way.
void StartCollectLogs(CollectLogsJob& job, const std::filesystem::path& installRoot);

// UI thread, each frame: true once when a run has ended, with its outcome.
bool TakeCollectLogsResult(CollectLogsJob& job, bool& ok, std::string& message);

}  // namespace qm
