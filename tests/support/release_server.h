// The stand-in release server (testing/release/release_server.py) for one test: HTTPS with a test
// authority that this process trusts through SSL_CERT_FILE, its answers set by writing plan.json.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/test_os.h"
#include "temp_install.h"

namespace qm::test {

// Owns one server process and its temporary folder; Running() tells whether startup got as far as
// reading a nonzero port, since a failed start or a missing port file leaves port_ at 0.
class ReleaseServer {
 public:
  ReleaseServer() {
    ProcessSpec spec;
    spec.program = FindOnSearchPath("python3");
    spec.arguments = {QM_RELEASE_SERVER, "--dir", folder_.root().string()};
    int error = 0;
    if (!StartProcess(spec, process_, error)) return;
    // Polls every 20 ms for up to 30 s for the server to write its port file; on time-out the read
    // below fails and both ports stay 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(folder_.root() / "port") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The port file holds the HTTPS port first, then the plain HTTP one.
    std::ifstream(folder_.root() / "port") >> port_ >> plainPort_;
    SetEnvVar("SSL_CERT_FILE", (folder_.root() / "ca.pem").string());
  }
  ~ReleaseServer() {
    UnsetEnvVar("SSL_CERT_FILE");
    if (process_.id != 0) {
      KillProcess(process_.id);
      WaitForProcess(process_);
    }
  }
  bool Running() const { return port_ != 0; }
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Url(const std::string& path) const { return "https://" + Host() + path; }
  std::string PlainUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(plainPort_) + path;
  }
  int PlainPort() const { return plainPort_; }
  // The answers, as JSON: {"<path>": {"status": ..., "body": ..., ...}}.
  void Plan(const std::string& json) const {
    // Written aside and renamed into place, so the server reads either the previous plan or the
    // whole new one, never a half-written file.
    std::ofstream(folder_.root() / "plan.json.tmp") << json;
    std::filesystem::rename(folder_.root() / "plan.json.tmp", folder_.root() / "plan.json");
  }
  std::string Requests() const { return ReadAll(folder_.root() / "requests.log"); }
  const std::filesystem::path& Folder() const { return folder_.root(); }

 private:
  TempInstall folder_;
  ProcessHandle process_;
  int port_ = 0, plainPort_ = 0;
};

}  // namespace qm::test
