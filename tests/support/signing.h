// Signs a file as scripts/package signs a release, with minisign and a key of the tests
// (tests/fixtures/update_keys: "test", which test builds trust, and "other", which nothing trusts).
#pragma once

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "temp_install.h"

namespace qm::test {

// The signature text of `file` by `key`, its trusted comment naming `publishedName`; also written
// to `file` + ".minisig". Empty when minisign is missing or fails.
inline std::string SignFile(const std::filesystem::path& file, const std::string& publishedName,
                            const std::string& key = "test") {
  std::filesystem::path signature = file;
  signature += ".minisig";
  ProcessSpec spec;
  spec.program = FindOnSearchPath("minisign");
  spec.arguments = {"-S",
                    "-s",
                    std::string(QM_UPDATE_KEYS_DIR) + "/" + key + ".key",
                    "-m",
                    file.string(),
                    "-x",
                    signature.string(),
                    "-t",
                    "timestamp:0\tfile:" + publishedName + "\thashed"};
  spec.logFile = file.parent_path() / "minisign.log";
  ProcessHandle process;
  int error = 0;
  if (spec.program.empty() || !StartProcess(spec, process, error) || WaitForProcess(process) != 0) return {};
  return ReadAll(signature);
}

}  // namespace qm::test
