// Runs a fuzz target over files, as libFuzzer would run its corpus, for builds without libFuzzer:
// each argument is a file or a folder of files; every file is one input. A fault ends the process
// (the sanitizers or the target's own checks); otherwise it prints how many inputs ran. It ends
// with _Exit, never running static destructors or exit handlers (see the end of main).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional, as with libFuzzer: set-up before the first input.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// LeakSanitizer's check, in builds that have it.
extern "C" __attribute__((weak)) void __lsan_do_leak_check();

namespace {

bool RunFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy of its own, so a read past the input is caught by AddressSanitizer.
  const std::vector<uint8_t> input(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  size_t runs = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (std::filesystem::is_directory(argv[i], ec)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(argv[i], ec))
        if (entry.is_regular_file(ec)) files.push_back(entry.path());
      if (files.empty()) {
        std::fprintf(stderr, "no inputs in %s\n", argv[i]);
        std::fflush(nullptr);
        std::_Exit(1);
      }
      for (const auto& file : files) runs += RunFile(file) ? 1 : 0;
    } else if (RunFile(argv[i])) {
      ++runs;
    } else {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      std::fflush(nullptr);
      std::_Exit(1);
    }
  }
  std::printf("%zu inputs ran\n", runs);
  // Ends as the programs themselves end, without static destructors: a target's threads (tw_net's
  // Steam pump) may still run and must not meet destroyed objects. The leak check runs first.
  if (__lsan_do_leak_check) __lsan_do_leak_check();
  std::fflush(nullptr);
  std::_Exit(runs > 0 ? 0 : 1);
}
