// The HTTPS client against the stand-in release server: what it keeps of each kind of answer.
#include <gtest/gtest.h>

#include "platform/http.h"
#include "release_server.h"

namespace qm {
namespace {

using test::ReleaseServer;

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Running()); }
  ReleaseServer server_;
  test::TempInstall folder_;
};

TEST_F(HttpClient, BodiesStatusesAndCounters) {
  server_.Plan(R"({"/ok": {"body": "{\"a\": 1}"}, "/chunked": {"body": "0123456789", "chunked": true},
                   "/moved": {"status": 302, "location": "/ok"}})");
  struct Case {
    std::string url;
    bool result;
    int32_t status;
    std::string body;
    uint64_t expected, received;
  } cases[] = {
      {server_.Url("/ok"), true, 200, "{\"a\": 1}", 8, 8},
      {server_.Url("/missing"), true, 404, "{\"message\": \"not found\"}", 24, 24},  // an error page is kept
      {server_.Url("/chunked"), true, 200, "0123456789", 0, 10},                     // no length: expected stays
      {server_.Url("/moved"), true, 200, "{\"a\": 1}", 8, 8},                        // redirects are followed
      {server_.PlainUrl("/ok"), false, 0, "", 0, 0},  // an http URL still speaks TLS: a plain server fails
      {"https://" + std::string(256, 'h') + "/ok", false, 0, "", 0, 0},
      {server_.Url("/" + std::string(2047, 'p')), false, 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 60));
    TransferProgress progress;
    std::string body;
    HttpOutcome outcome;
    EXPECT_EQ(HttpGet(progress, c.url, &body, nullptr, outcome, nullptr, CaptureHttpEnvironment()), c.result);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(body, c.body);
    EXPECT_EQ(progress.expected.load(), c.expected);
    EXPECT_EQ(progress.received.load(), c.received);
  }
  const std::string requests = server_.Requests();
  EXPECT_NE(requests.find("GET /ok application/json Quillmarch-Launcher"), std::string::npos) << requests;
}

TEST_F(HttpClient, RedirectsNeverGoFromHttpsToHttp) {
  server_.Plan(R"({"/down": {"status": 302, "location": ")" + server_.PlainUrl("/ok") + R"("},
                   "/ok": {"body": "plain"}})");
  TransferProgress progress;
  std::string body;
  HttpOutcome outcome;
  HttpGet(progress, server_.Url("/down"), &body, nullptr, outcome, nullptr, CaptureHttpEnvironment());
  EXPECT_EQ(outcome.status, 302);
  EXPECT_EQ(body, "");
  EXPECT_EQ(server_.Requests().find("GET /ok"), std::string::npos);  // the plain server was never asked
}

TEST_F(HttpClient, FilesAreWrittenOnlyForA200AndOnlyWhole) {
  server_.Plan(R"({"/file": {"body": "installer bytes"}, "/empty": {"body": ""},
                   "/cut": {"body": "0123456789", "cut": 4}})");
  struct Case {
    const char* path;
    std::filesystem::path file;
    bool result, complete, exists;
    int32_t status;
  } cases[] = {
      {"/file", folder_.root() / "a.exe", true, true, true, 200},
      {"/empty", folder_.root() / "b.exe", true, true, true, 200},          // an empty 200 makes an empty file
      {"/missing", folder_.root() / "c.exe", false, true, false, 404},      // no file for another status
      {"/file", folder_.root() / "no" / "d.exe", false, true, false, 200},  // a folder that is not there
      {"/cut", folder_.root() / "e.exe", true, false, true, 200},           // a body that broke off
      {"/file", "/dev/full", false, true, true, 200},                       // a write that fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TransferProgress progress;
    HttpOutcome outcome;
    EXPECT_EQ(HttpGet(progress, server_.Url(c.path), nullptr, &c.file, outcome, nullptr, CaptureHttpEnvironment()),
              c.result);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.complete, c.complete);
    EXPECT_EQ(std::filesystem::exists(c.file), c.exists);
  }
  EXPECT_EQ(test::ReadAll(folder_.root() / "a.exe"), "installer bytes");
}

TEST_F(HttpClient, AStopEndsASlowTransferPromptly) {
  const auto big = folder_.Write("big", std::string(1 << 20, 'x'));
  server_.Plan(R"({"/slow": {"file": ")" + big.string() + R"(", "delay_ms": 1000}})");
  TransferProgress progress;
  HttpOutcome outcome;
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  const auto file = folder_.root() / "slow.exe";
  HttpGet(progress, server_.Url("/slow"), nullptr, &file, outcome, &stop, CaptureHttpEnvironment());
  stopper.join();
  EXPECT_FALSE(outcome.complete);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace qm
