// On Windows SDL builds the argument vector itself, from the process command line, as UTF-8.
#include "platform/app_entry.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

namespace qm {

int RunApplication(int, char**, int (*entry)(int, char**)) { return SDL_RunApp(0, nullptr, entry, nullptr); }

}  // namespace qm
