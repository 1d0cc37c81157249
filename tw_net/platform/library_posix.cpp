// dlopen of "libsteam_api.so", beside the executable first.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/library.h"

namespace tw {

const char* SteamLibraryName() { return "libsteam_api.so"; }

void* LoadSteamLibrary(std::string& reason) {
  reason.clear();
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string path(self, size_t(n));
    path = path.substr(0, path.rfind('/') + 1) + SteamLibraryName();
    if (void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps dlerror's text per thread
    const char* error = ::dlerror();
    if (::access(path.c_str(), F_OK) == 0 && error) reason = error;  // there, but it would not load
  }
  if (void* library = ::dlopen(SteamLibraryName(), RTLD_NOW | RTLD_LOCAL)) return library;
  // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps dlerror's text per thread
  const char* error = ::dlerror();
  // The search's own "not found" is no reason worth a line; anything else is.
  if (reason.empty() && error && !std::strstr(error, "No such file or directory")) reason = error;
  return nullptr;
}

void* LibrarySymbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

}  // namespace tw
