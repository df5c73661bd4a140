// What import and the folder watches tell the upload engine: there may be
// work (wake its dispatcher), and the queue changed (publish its progress).
// The composition fills these in; ingest knows nothing of the engine.
#pragma once

#include <functional>

namespace fennick::ingest {

struct QueueSignals {
  std::function<void()> wake;
  // "upload://progress"; unforced requests pass the engine's throttle.
  std::function<void(bool force)> publish_progress;

  void notify_wake() const {
    if (wake) wake();
  }
  void progress(bool force) const {
    if (publish_progress) publish_progress(force);
  }
};

}  // namespace fennick::ingest
