// On Windows SDL builds the argument vector itself, from the process command line, as UTF-8.
#include "platform/app_entry.h"

#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include "platform/win32_api.h"

namespace qm {

int RunApplication(int, char**, int (*entry)(int, char**)) { return SDL_RunApp(0, nullptr, entry, nullptr); }

void KeepControllerLibraryLoaded() {
  // SDL loads XInput with the gamepads and unloads it when the launcher lets them go for a game.
  // Wine's XInput runs a thread of its own once a controller was read, and unloading the DLL under
  // it crashed the launcher as a match's game started. A reference of our own keeps the DLL loaded
  // for the process's life, which costs nothing where unloading is safe.
  static const bool loaded = win32::LoadLibraryW(L"xinput1_4.dll") != nullptr;
  (void)loaded;
}

}  // namespace qm
