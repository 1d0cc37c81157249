// Every thread tw_net starts goes through here: detached, ready for crash reports, and a start
// the system refuses is a failure to handle, never an abort.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "platform/crash.h"

namespace tw {

// Starts `body(args...)` on a detached thread. False when no thread could be started.
template <class Body, class... Args>
bool StartThread(Body&& body, Args&&... args) {
  try {
    std::thread([body = std::forward<Body>(body), ... args = std::forward<Args>(args)]() mutable {
      PrepareThreadForCrashReports();
      body(std::move(args)...);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace tw
