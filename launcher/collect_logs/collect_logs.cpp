#include "collect_logs/collect_logs.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include "collect_logs/log_scrub.h"
#include "core/paths.h"
#include "platform/desktop.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace qm {

namespace {

namespace fs = std::filesystem;

// tw_net.log through the identity filter into `to`; no raw log leaves no filtered one. False when
// `to` could not be written whole.
bool WriteSharedOnlineLog(const fs::path& logs, const fs::path& to) {
  std::error_code ec;
  fs::remove(to, ec);
  std::ifstream raw(logs / "tw_net.log", std::ios::binary);
  if (!raw) return true;
  std::ofstream shared(to, std::ios::binary | std::ios::trunc);
  for (std::string line; shared && std::getline(raw, line);) {
    const std::string kept = ScrubLogLine(line);
    if (!kept.empty()) shared << kept << '\n';
  }
  shared.close();
  if (!shared.fail()) return true;
  fs::remove(to, ec);  // a copy cut short by a full disk would read as the whole log
  return false;
}

}  // namespace

bool CopyWithSizeCut(const fs::path& from, const fs::path& to, const std::string& home) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(from, ec);
  if (ec) return true;
  std::ifstream in(from, std::ios::binary);
  if (!in) return true;
  fs::create_directories(to.parent_path(), ec);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  // The last 2 MiB, read from the byte before them: whether they begin a line shows there.
  uintmax_t cut = 0;
  if (size > kLogSizeLimit) {
    cut = size - kLogSizeLimit - 1;
    in.seekg(std::streamoff(cut));
  }
  // At most 2 MiB (a file that grew meanwhile is read as far as the limit), filtered line by line.
  std::string text(kLogSizeLimit + (size > kLogSizeLimit ? 1 : 0), '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  if (size > kLogSizeLimit) {
    // The kept part starts at a line's start: half a line may hold half a path, which no filter
    // would recognise.
    const size_t lineEnd = text.find('\n');
    const size_t dropped = lineEnd == std::string::npos ? 1 : lineEnd + 1;
    text.erase(0, dropped);
    cut += dropped;
    out << "[... first " << cut << " bytes cut by Collect logs ...]\n";
  }
  for (size_t start = 0; start < text.size() && out;) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string::npos ? text.size() : end + 1;
    out << ScrubHomeFolder(std::string_view(text).substr(start, stop - start), home);
    start = stop;
  }
  out.close();  // a full disk may only show when the last block is written
  return !out.fail();
}

CollectLogsPlaces FindCollectLogsPlaces(const fs::path& installRoot) {
  CollectLogsPlaces places;
  places.desktopFound = DesktopFolder(places.desktop);
  if (!places.desktopFound) {
    places.desktop = FolderWithoutDesktop();
    places.desktopFound = places.inHome = !places.desktop.empty();
  }
  places.sevenZip = SevenZipPath(installRoot);
  places.home = HomeFolderText();
  places.stagingBase = StagingBase();
  places.environment = EnvironmentSnapshot();
  return places;
}

bool CollectLogs(const fs::path& root, const CollectLogsPlaces& places, std::string& message,
                 std::atomic<bool>* copying, std::chrono::milliseconds archiverLimit) {
  struct CopyingFlag {
    std::atomic<bool>* flag;
    ~CopyingFlag() {
      if (flag) *flag = false;
    }
  } copyingFlag{copying};
  if (!places.desktopFound) {
    message = "Could not find the Desktop folder.";
    return false;
  }
  const fs::path logs = root / "logs";
  const fs::path& sevenZip = places.sevenZip;
  std::string ignored;
  const bool haveSevenZip = PathExists(sevenZip, &ignored);
  if (!haveSevenZip && !ZipLibraryAvailable()) {
    message = "7-Zip is missing from the install (external/7zip). Zip the logs folder by hand: " + PathUtf8(logs);
    return false;
  }
  // Last time's archive must go: were it left (open in an archive tool), it would be taken for this
  // run's.
  const fs::path archive = LogArchivePath(places);
  std::error_code ec;
  fs::remove(archive, ec);
  if (ec || PathExists(archive)) {
    message = "Could not replace " + PathUtf8(archive) + ". Close the program that has it open, then try again.";
    return false;
  }

  // The filtered log beside the raw one, for a person reading the logs folder; a read-only or full
  // install keeps none, and the archive never takes that copy (it gets one made for it below).
  WriteSharedOnlineLog(logs, logs / "tw_net.shared.log");
  fs::path staging;
  std::string error;
  if (!LogStagingFolder(places.stagingBase, staging, error)) {
    message = "Could not make a folder to gather the logs in (" + error + ").";
    return false;
  }
  // Whatever happens from here, the copies do not outlive the run where the folder is its own.
  struct StagingCleanup {
    const fs::path& folder;
    ~StagingCleanup() {
      uint64_t removed = 0;
      if (RemoveStagingAfterUse()) RemoveTree(folder, removed);
    }
  } cleanup{staging};
  const std::string& home = places.home;
  // A copy that could not be made whole (a full disk) is left out: the archive holds what could be
  // copied, never a log cut short as if it were the whole log.
  const auto copy = [&home](const fs::path& from, const fs::path& to) {
    if (CopyWithSizeCut(from, to, home)) return;
    std::error_code removed;
    fs::remove(to, removed);
  };
  const auto options = fs::directory_options::skip_permission_denied;
  for (fs::recursive_directory_iterator it(logs, options, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    const fs::path relative = it->path().lexically_relative(logs);
    if (!it->is_regular_file(typeError) || it->path().filename() == "tw_net.log" || relative == "tw_net.shared.log")
      continue;
    copy(it->path(), staging / "logs" / relative);
  }
  if (PathExists(logs / "tw_net.log")) {
    // Filtered first, then cut to size and cleaned of the home folder like every other log.
    const fs::path filtered = staging / "tw_net.filtered.log";
    if (WriteSharedOnlineLog(logs, filtered)) copy(filtered, staging / "logs" / "tw_net.shared.log");
    fs::remove(filtered, ec);
  }
  copy(root / "VERSION", staging / "VERSION");
  if (copying) *copying = false;

  if (!haveSevenZip) {  // no 7-Zip on this Linux system at all: the ZIP library writes the archive
    if (ZipFolderContents(staging, archive, error)) return true;
    fs::remove(archive, ec);
    message = "Could not create " + PathUtf8(archive) + " (" + error + ").";
    return false;
  }
  ProcessSpec spec;
  spec.program = sevenZip;
  spec.arguments = {"a", "-tzip", "-bso0", "-bsp0", PathUtf8(archive), PathUtf8(staging / "*")};
  spec.workingFolder = root;
  spec.environment = &places.environment;
  ProcessHandle process;
  int errorCode = 0;
  if (!StartProcess(spec, process, errorCode)) {
    message = "Could not start 7-Zip (error " + std::to_string(errorCode) + ").";
    return false;
  }
  int exitCode = -1;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + archiverLimit;
  while (!(ended = ProcessEnded(process, exitCode)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Still at work after its time: ended, so that it writes no archive after the failure is shown.
  if (!ended) EndProcess(process);
  // 0: done; 1: done with a warning (a file in use was skipped).
  if (!ended || (exitCode != 0 && exitCode != 1) || !PathExists(archive)) {
    // What a failed 7-Zip left is part of an archive at most: it must not pass for the logs.
    fs::remove(archive, ec);
    message = "Could not create " + PathUtf8(archive) + ".";
    return false;
  }
  return true;
}

fs::path LogArchivePath(const CollectLogsPlaces& places) { return places.desktop / "Quillmarch-logs.zip"; }

CollectLogsJob::~CollectLogsJob() {
  if (worker.joinable()) worker.join();
}

void StartCollectLogs(CollectLogsJob& job, const fs::path& root) {
  if (job.busy.exchange(true)) return;
  if (job.worker.joinable()) job.worker.join();
  job.finished = false;
  job.copying = true;
  try {
    CollectLogsPlaces places = FindCollectLogsPlaces(root);
    job.archive = LogArchivePath(places);
    job.archiveInHome = places.inHome;
    job.worker = std::thread([&job, root, places = std::move(places)] {
      std::string message;
      const bool ok = CollectLogs(root, places, message, &job.copying);
      std::lock_guard<std::mutex> guard(job.lock);
      job.ok = ok;
      job.message = std::move(message);
      job.finished = true;
    });
  } catch (const std::system_error&) {
    job.copying = false;
    job.busy = false;
  }
}

bool TakeCollectLogsResult(CollectLogsJob& job, bool& ok, std::string& message) {
  if (!job.busy) return false;
  {
    std::lock_guard<std::mutex> guard(job.lock);
    if (!job.finished) return false;
    ok = job.ok;
    message = job.message;
  }
  job.worker.join();
  job.busy = false;
  if (ok) ShowInFileManager(job.archive);
  return true;
}

}  // namespace qm
