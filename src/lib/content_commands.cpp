/*
 * Holds the commands that hide, show and navigate the content view, plus one that supplies the
 * path of a drag image. The first three share content_visible in AppState; showing and navigating
 * set it before they pass the new inset to set_content_inset. Navigation first sends its path
 * through site_page_url, so the view is only asked to load pages of the configured site.
 * content_commands turns the functions into dispatcher rows.
 */
#include "lib/content_commands.hpp"

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "api/api_client.hpp"
#include "lib/command.hpp"
#include "lib/content_drag_icon.hpp"
#include "lib/content_placement.hpp"
#include "lib/content_view.hpp"
#include "oauth/google_client_id.hpp"
#include "platform/fs/private.hpp"
#include "platform/http/url.hpp"
#include "platform/text/ids.hpp"

namespace fennick::lib {

// Joins base and path as plain text, then parses both the base and the result and compares scheme,
// host and port. A base that does not parse counts as leaving the site.
std::expected<std::string, std::string> site_page_url(std::string_view base,
                                                      std::string_view path) {
  std::string formed = std::string(base) + std::string(path);
  auto bad = [&](std::string_view why) {
    // The path comes from the page: shown only as far as a reader needs it.
    return std::unexpected(fmt::format("bad url {}: {}", text::short_prefix(formed, 120), why));
  };
  // "//host", "@host" or ":port" right after the base would name another site.
  if (path.empty() || path[0] != '/' || (path.size() > 1 && (path[1] == '/' || path[1] == '\\'))) {
    return bad("the path must start with a single \"/\"");
  }
  auto site = http::parse_url(base);
  auto page = http::parse_url(formed);
  if (!page) return bad("not a URL");
  if (!site || page->scheme != site->scheme || page->host != site->host ||
      page->port != site->port) {
    return bad("the address leaves the site");
  }
  return formed;
}

double content_bottom_inset() {
  return oauth::google_desktop_client_id() ? kGoogleBarInset : 0.0;
}

// Succeeds without a view too; the flag is still cleared.
std::expected<void, std::string> content_hide(AppState& state) {
  state.content_visible.store(false);
  if (state.content) state.content->set_bounds(ContentRect{});
  return {};
}

std::expected<void, std::string> content_show(std::optional<double> left,
                                              std::optional<double> top, AppState& state) {
  state.content_visible.store(true);
  set_content_inset(state,
                    ContentInset{left.value_or(0.0), top.value_or(0.0), content_bottom_inset()});
  return {};
}

// State changes come last, so a refused path or a failed load leaves the flag and the inset as
// they were. The bottom inset is 0 here, while content_show takes it from content_bottom_inset.
std::expected<void, std::string> content_navigate(std::string path, std::optional<double> left,
                                                  std::optional<double> top, AppState& state) {
  if (!state.content || !state.api) {
    return std::unexpected("navigate failed: the content view does not exist");
  }
  auto url = site_page_url(state.api->site_base(), path);
  if (!url) return std::unexpected(url.error());
  if (auto loaded = state.content->navigate(*url); !loaded) {
    return std::unexpected("navigate failed: " + loaded.error());
  }
  state.content_visible.store(true);
  set_content_inset(state, ContentInset{left.value_or(0.0), top.value_or(0.0), 0.0});
  return {};
}

std::expected<std::filesystem::path, std::string> ensure_drag_preview(
    const std::filesystem::path& data_dir) {
  if (auto made = fs::make_private_folder(data_dir); !made) {
    return std::unexpected(fmt::format("{} ({})", made.error().text, text::path_text(data_dir)));
  }
  std::error_code ec;
  auto path = data_dir / "drag-preview.png";
  // Anything already there (a file of other content, even a folder) is kept.
  if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found &&
      !ec) {
    return path;
  }
  // Cleared so that an older error is not blamed on this write; if the stream fails without
  // setting errno, EIO stands in.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto bytes = drag_preview_png();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check must follow it to catch a late write error.
  out.close();
  if (!out) {
    std::error_code why(errno ? errno : EIO, std::generic_category());
    return std::unexpected(fmt::format("{} ({})", why.message(), text::path_text(path)));
  }
  return path;
}

std::expected<std::string, std::string> drag_preview_icon(AppHandle app) {
  if (!app) return std::unexpected("unknown path");
  auto dir = app->app_data_dir();
  if (dir.empty()) return std::unexpected("unknown path");
  auto path = ensure_drag_preview(std::filesystem::absolute(dir));
  if (!path) return std::unexpected(path.error());
  return text::path_text(*path);
}

// Keys must follow parameter order. Only their number is checked, so swapping "left" and "top"
// would build and quietly exchange the two values.
std::vector<Command> content_commands() {
  return {
      command("content_hide", {}, &content_hide),
      command("content_show", {"left", "top"}, &content_show),
      command("content_navigate", {"path", "left", "top"}, &content_navigate),
      command("drag_preview_icon", {}, &drag_preview_icon, Mode::Sync),
  };
}

}  // namespace fennick::lib
