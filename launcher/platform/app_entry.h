// Hands the launcher's entry function to SDL's application runner with the arguments SDL expects
// on this OS.
#pragma once

namespace qm {

int RunApplication(int argc, char** argv, int (*entry)(int, char**));

// Keeps the system's controller library loaded for the process's life, before SDL opens the
// gamepads (Windows; nothing elsewhere).
void KeepControllerLibraryLoaded();

}  // namespace qm
