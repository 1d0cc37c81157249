// The system's text for an error number, for messages made on any thread (strerror may share one
// buffer between threads; the launcher's workers report file errors too).
#pragma once

#include <cstring>
#include <string>

namespace qm {

inline std::string ErrorText(int code) {
  char buffer[256];
  return ::strerror_r(code, buffer, sizeof buffer);  // glibc's form: returns the text, maybe not in buffer
}

}  // namespace qm
