// The content web view's commands (navigate, show, hide) and the drag icon
// command, as rows of the command table.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"

namespace fennick::lib {

// The site page for `path`: only a path that starts with exactly one "/" is
// joined, and the result must keep the site's scheme, host and port, so a
// caller can never point the view at another site. Fails "bad url {}: {}".
std::expected<std::string, std::string> site_page_url(std::string_view base, std::string_view path);

std::expected<void, std::string> content_hide(AppState& state);
std::expected<void, std::string> content_show(std::optional<double> left,
                                              std::optional<double> top, AppState& state);
std::expected<void, std::string> content_navigate(std::string path, std::optional<double> left,
                                                  std::optional<double> top, AppState& state);
// Writes the built-in icon into the data folder unless something is there
// already, and answers its absolute path.
std::expected<std::string, std::string> drag_preview_icon(AppHandle app);
std::expected<std::filesystem::path, std::string> ensure_drag_preview(
    const std::filesystem::path& data_dir);

// Bottom margin of content_show: room for the sign-in bar when Google
// desktop sign-in is available.
inline constexpr double kGoogleBarInset = 76.0;
// kGoogleBarInset when that bar is shown, else none.
double content_bottom_inset();

std::vector<Command> content_commands();

}  // namespace fennick::lib
