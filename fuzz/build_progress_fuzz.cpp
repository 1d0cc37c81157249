// The set-up log as a build script writes it, in pieces of any size and read with any bound: what
// the card shows afterwards is what reading the whole log at once shows.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "setup/build_progress.h"
#include "temp_install.h"

namespace {

void Write(const std::filesystem::path& path, std::string_view bytes, bool append) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t piece = size_t(data[0]) + 1;
  const uint64_t bound = uint64_t(data[1]) + 1;
  const std::string_view log(reinterpret_cast<const char*>(data) + 2, size - 2);
  constexpr double kNow = 100;
  const qm::test::TempInstall folder;  // removed with the input

  qm::SetupJob whole;
  whole.logPath = folder.root() / "whole.log";
  Write(whole.logPath, log, false);
  qm::ReadNewLogLines(whole, kNow);

  qm::SetupJob pieces;
  pieces.logPath = folder.root() / "pieces.log";
  Write(pieces.logPath, {}, false);
  for (size_t at = 0; at < log.size(); at += piece) {
    Write(pieces.logPath, log.substr(at, piece), true);
    qm::ReadNewLogLines(pieces, kNow, bound);
  }
  while (pieces.logOffset < log.size()) qm::ReadNewLogLines(pieces, kNow, bound);

  FUZZ_CHECK(pieces.logOffset == whole.logOffset);
  FUZZ_CHECK(pieces.progressLine == whole.progressLine);
  FUZZ_CHECK(pieces.percent == whole.percent);
  FUZZ_CHECK(pieces.errorLine == whole.errorLine);
  FUZZ_CHECK(pieces.anchorTime == whole.anchorTime);
  return 0;
}
