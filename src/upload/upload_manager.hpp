// The upload engine's shared state that the rest of the program touches: the
// session and pause flags the dispatcher obeys, and its wake-up.
#pragma once

#include <atomic>

#include "platform/runtime/sync.hpp"

namespace fennick::upload {

class UploadManager {
 public:
  // On while a session exists; the dispatcher claims no job while it is off.
  std::atomic<bool> session_ok{false};
  std::atomic<bool> uploads_paused{false};
  // Wakes the dispatcher to look for work again (a sign-in, an import ...);
  // it re-checks its conditions after every wake-up, so a spare one is harmless.
  runtime::Notifier wake;
};

}  // namespace fennick::upload
