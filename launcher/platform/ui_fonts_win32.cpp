// On Windows the faces are Segoe UI Regular, Semibold and Black from the system's font folder.
#include "platform/ui_fonts.h"

namespace qm {

std::filesystem::path UiFontPath(UiFace face) {
  switch (face) {
    case UiFace::SemiBold:
      return "C:/Windows/Fonts/seguisb.ttf";
    case UiFace::Black:
      return "C:/Windows/Fonts/seguibl.ttf";
    default:
      return "C:/Windows/Fonts/segoeui.ttf";
  }
}

}  // namespace qm
