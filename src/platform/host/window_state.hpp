// The window's size, position and maximised state across runs, kept in
// ".window-state.json" in the data folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace fennick::host {

inline constexpr std::string_view kWindowStateFile = ".window-state.json";

struct WindowGeometry {
  int x = 0, y = 0;
  int width = 0, height = 0;  // logical pixels, the unmaximised size
  bool maximized = false;
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// The saved geometry of window `label`; none when nothing usable was saved
// (a malformed file is reported and ignored).
std::optional<WindowGeometry> load_window_state(const std::filesystem::path& file,
                                                std::string_view label);

// Stores the geometry of `label`, keeping other windows' entries; the file is
// replaced in one step so a crash never leaves half of it.
std::expected<void, std::string> save_window_state(const std::filesystem::path& file,
                                                   std::string_view label,
                                                   const WindowGeometry& geometry);

}  // namespace fennick::host
