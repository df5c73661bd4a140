// The demo's world kept between runs: its events (with their media, albums,
// members and imports), the serial that ids come from, and the bytes of media
// uploaded through the program, in the demo's folder beside its sessions. A
// run then finds what the last one made, so jobs queued to an event made then
// still have their event; deleting the folder starts the demo afresh.
#pragma once

#include <filesystem>

#include "standin/server.hpp"

namespace fennick::standin {

// Call after install_demo(). Replaces the demo's events with those kept in
// `file` (none there: the demo as installed is kept), keeps the uploaded
// media's bytes in "standin-media" beside it, and writes both again after
// every request that may change them. False, changing nothing, when `file` is
// not a world file.
bool keep_demo_world(Server& server, const std::filesystem::path& file);

}  // namespace fennick::standin
