// The dispatcher that claims due jobs and starts their tasks.
#pragma once

#include "upload/engine.hpp"

namespace fennick::upload {

// Starts the one dispatcher (later calls do nothing). It ends when the manager stops.
void start_upload_workers(Engine engine);

// The dispatcher's loop, on the calling thread, until the manager stops.
void upload_worker_loop(Engine engine);

}  // namespace fennick::upload
