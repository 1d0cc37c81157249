// Linked into the sanitized builds' programs that use SDL: a dlclose that keeps every library
// mapped. SDL opens X11, D-Bus, GL and their kin at run time and closes them again; once a library
// is gone LeakSanitizer can no longer name its frames (so its leaks could be neither told apart
// from ours nor suppressed by name), and ThreadSanitizer stops at the unloading of a library its
// suppressions name. Keeping them mapped costs nothing in a test run.
#include <dlfcn.h>

extern "C" int dlclose(void*) noexcept { return 0; }
