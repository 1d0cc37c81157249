// A small install folder made for one test and removed afterwards.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace qm::test {

// Removes `path` and everything below it, visiting each entry once; true when nothing is left.
// MinGW's std::filesystem::remove_all loops forever on an entry that is listed but gone by the
// time its turn comes, which Wine's listing of a log folder gives just after a game has let go of
// its log. A file such a game still holds for a moment is tried again, for up to five seconds.
[[nodiscard]] inline bool RemoveAll(const std::filesystem::path& path) {
  const auto removeOnce = [](const std::filesystem::path& top, const auto& self) -> void {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(top, ec))) {
      std::vector<std::filesystem::path> children;
      for (std::filesystem::directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec))
        children.push_back(it->path());
      for (const auto& child : children) self(child, self);
    }
    std::filesystem::remove(top, ec);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    removeOnce(path, removeOnce);
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class TempInstall {
 public:
  TempInstall() {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / ("qm_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(root_);
  }
  ~TempInstall() { (void)RemoveAll(root_); }
  TempInstall(const TempInstall&) = delete;
  TempInstall& operator=(const TempInstall&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Writes a file (creating its folders) below the root; `relative` is UTF-8 with '/' separators.
  std::filesystem::path Write(std::string_view relative, std::string_view content = {}) const {
    const std::filesystem::path path = root_ / Path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::filesystem::path MakeDir(std::string_view relative) const {
    const std::filesystem::path path = root_ / Path(relative);
    std::filesystem::create_directories(path);
    return path;
  }
  static std::filesystem::path Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
  }

 private:
  std::filesystem::path root_;
};

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qm::test
