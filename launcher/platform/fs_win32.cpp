// Windows implementation of the launcher's file-system operations, on UTF-16 paths.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/fs.h"
#include "platform/win32_api.h"

namespace qm {

using namespace win32;

namespace {

std::string Failure(const char* what, const std::filesystem::path& path, Dword code) {
  return std::string("Could not ") + what + " " + PathText(path) + " (" + ErrorText(code) + ").";
}

bool Exists(const std::filesystem::path& path, std::string* error) {
  if (GetFileAttributesW(path.c_str()) != kInvalidAttributes) return true;
  const Dword code = GetLastError();
  if (!IsNotFound(code) && error) *error = Failure("test", path, code);
  return false;
}

bool FirstLine(const std::filesystem::path& path, std::string& line) {
  line.clear();
  const Handle file = CreateFileW(path.c_str(), kGenericRead, kShareRead | kShareWrite | kShareDelete, nullptr,
                                  kOpenExisting, 0, nullptr);
  if (file == kInvalidHandle) return false;
  constexpr size_t kMaxLine = 64 * 1024;  // longer is no version stamp; reading stops there
  char buffer[512];
  bool done = false;
  Dword got = 0;
  while (!done && line.size() < kMaxLine && ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    const char* end = static_cast<const char*>(std::memchr(buffer, '\n', got));
    done = end != nullptr;
    line.append(buffer, done ? size_t(end - buffer) : size_t(got));
  }
  CloseHandle(file);
  if (line.size() > kMaxLine) line.resize(kMaxLine);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

bool PathExists(const std::filesystem::path& path, std::string* error) { return Exists(path, error); }

bool ReadFirstLine(const std::filesystem::path& path, std::string& line) { return FirstLine(path, line); }

bool PathExists(const std::filesystem::path& root, const std::filesystem::path& relative) {
  return Exists(root / relative, nullptr);
}

bool ReadFirstLine(const std::filesystem::path& root, const std::filesystem::path& relative, std::string& line) {
  return FirstLine(root / relative, line);
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view contents, std::string& error) {
  // A read-only file is left alone. MoveFileExW refuses to replace one on Windows; asked first so
  // that no temporary is made for nothing (and Wine, which would replace it, behaves the same).
  const Dword attributes = GetFileAttributesW(path.c_str());
  if (attributes != kInvalidAttributes && (attributes & kAttributeReadOnly)) {
    error = Failure("write", path, kErrorAccessDenied);
    return false;
  }
  std::filesystem::path temp = path;
  temp += L".tmp" + std::to_wstring(GetCurrentProcessId());
  const Handle file = CreateFileW(temp.c_str(), kGenericWrite, 0, nullptr, kCreateAlways, kAttributeNormal, nullptr);
  if (file == kInvalidHandle) {
    error = Failure("write", path, GetLastError());
    return false;
  }
  size_t done = 0;
  Dword written = 0;
  while (done < contents.size() &&
         WriteFile(file, contents.data() + done, Dword(std::min<size_t>(contents.size() - done, 1u << 30)), &written,
                   nullptr) &&
         written > 0)
    done += written;
  const Dword writeError = done == contents.size() ? 0 : GetLastError();
  CloseHandle(file);
  if (writeError != 0 || !MoveFileExW(temp.c_str(), path.c_str(), kMoveReplaceExisting | kMoveWriteThrough)) {
    error = Failure("write", path, writeError ? writeError : GetLastError());
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

bool CreateFolders(const std::filesystem::path& path, std::string& error) {
  // Each missing folder from the top down; one that is already there (as a folder) is fine.
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    if (!partial.has_relative_path()) continue;  // the drive or root
    if (CreateDirectoryW(partial.c_str(), nullptr)) continue;
    const Dword code = GetLastError();
    const Dword attributes = GetFileAttributesW(partial.c_str());
    if (code == kErrorAlreadyExists && attributes != kInvalidAttributes && (attributes & kAttributeDirectory)) continue;
    if (code == kErrorAccessDenied && attributes != kInvalidAttributes && (attributes & kAttributeDirectory)) continue;
    error = Failure("create", path, code);
    return false;
  }
  return true;
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) {
  if (!MoveFileExW(from.c_str(), to.c_str(), kMoveReplaceExisting | kMoveCopyAllowed)) {
    error = Failure("rename", from, GetLastError());
    return false;
  }
  return true;
}

bool RemoveTree(const std::filesystem::path& path, uint64_t& removed) {
  const Dword attributes = GetFileAttributesW(path.c_str());
  if (attributes == kInvalidAttributes) return IsNotFound(GetLastError());
  // A read-only file or folder (extracted archives often keep the attribute) is deleted all the
  // same; only one in use stays.
  if (attributes & kAttributeReadOnly) SetFileAttributesW(path.c_str(), attributes & ~kAttributeReadOnly);
  bool ok = true;
  // A folder link is removed as itself, never followed.
  if ((attributes & kAttributeDirectory) && !(attributes & kAttributeReparsePoint)) {
    std::error_code ec;
    std::vector<std::filesystem::path> children;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      children.push_back(it->path());
    if (ec) ok = false;
    for (const auto& child : children) ok = RemoveTree(child, removed) && ok;
    if (!RemoveDirectoryW(path.c_str())) return false;
  } else if (attributes & kAttributeDirectory) {
    if (!RemoveDirectoryW(path.c_str())) return false;
  } else if (!DeleteFileW(path.c_str())) {
    return false;
  }
  ++removed;
  return ok;
}

}  // namespace qm
