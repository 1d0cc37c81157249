// Stand-in for 7-Zip's 7z.exe in an install's external\7zip, for tests of Collect logs under Wine
// (Debian packages no Windows 7-Zip). It takes the command the launcher gives:
//   7z a -tzip [-bso0] [-bsp0] ARCHIVE FOLDER\*
// and writes a real ZIP of every file under FOLDER (names relative to it, '/' between folders,
// UTF-8), then exits 0. Anything else exits 7, 7-Zip's code for a command-line error; a file it
// cannot read or an archive it cannot write exits 2, its fatal error.
// Like 7-Zip, it needs its 7z.dll beside it (any file here): without it, it exits 2.
// Not reproduced: compression (entries are stored), 7-Zip's other commands and switches, and its
// exit code 1 for files it skipped.
#include <zlib.h>

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Put16(std::string& out, uint32_t value) {
  out += char(value & 0xFF);
  out += char((value >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

struct Entry {
  std::string name;
  uint32_t crc = 0, size = 0, offset = 0;
};

// A header's fields after its signature and version(s): flags (UTF-8 names), stored, a fixed
// time (1 January 2026, 00:00), CRC, sizes and the name's length.
void PutCommon(std::string& out, const Entry& entry) {
  Put16(out, 0x0800);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, ((2026 - 1980) << 9) | (1 << 5) | 1);
  Put32(out, entry.crc);
  Put32(out, entry.size);
  Put32(out, entry.size);
  Put16(out, uint32_t(entry.name.size()));
  Put16(out, 0);  // no extra field
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::error_code missing;
  if (!fs::exists(fs::absolute(argv[0], missing).parent_path() / L"7z.dll", missing)) return 2;
  std::vector<std::wstring> args(argv + 1, argv + argc);
  std::vector<std::wstring> operands;
  for (const std::wstring& arg : args)
    if (arg != L"-tzip" && arg != L"-bso0" && arg != L"-bsp0") operands.push_back(arg);
  if (operands.size() != 3 || operands[0] != L"a" || args.size() < 4 || args[1] != L"-tzip") return 7;
  const fs::path archive = operands[1];
  std::wstring pattern = operands[2];
  if (pattern.size() < 2 || pattern.substr(pattern.size() - 2) != L"\\*") return 7;
  const fs::path folder = pattern.substr(0, pattern.size() - 2);

  std::string zip;
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), {}};
    if (!in && !in.eof()) return 2;
    Entry entry;
    const std::u8string name = fs::relative(it->path(), folder, ec).generic_u8string();
    entry.name.assign(name.begin(), name.end());
    entry.crc = uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    entry.size = uint32_t(data.size());
    entry.offset = uint32_t(zip.size());
    Put32(zip, 0x04034b50);
    Put16(zip, 20);
    PutCommon(zip, entry);
    zip += entry.name;
    zip += data;
    entries.push_back(entry);
  }
  if (ec) return 2;
  const uint32_t directory = uint32_t(zip.size());
  for (const Entry& entry : entries) {
    Put32(zip, 0x02014b50);
    Put16(zip, 20);
    Put16(zip, 20);
    PutCommon(zip, entry);
    Put16(zip, 0);  // comment
    Put16(zip, 0);  // disk
    Put16(zip, 0);  // internal attributes
    Put32(zip, 0);  // external attributes
    Put32(zip, entry.offset);
    zip += entry.name;
  }
  const uint32_t directorySize = uint32_t(zip.size()) - directory;
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, uint32_t(entries.size()));
  Put16(zip, uint32_t(entries.size()));
  Put32(zip, directorySize);
  Put32(zip, directory);
  Put16(zip, 0);
  std::ofstream out(archive, std::ios::binary | std::ios::trunc);
  out << zip;
  return out.good() ? 0 : 2;
}
