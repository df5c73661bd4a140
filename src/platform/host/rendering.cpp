/*
 * Turns WebKit's hardware acceleration off for a view when the machine has no GPU render node.
 */
#include "platform/host/rendering.hpp"

#include <system_error>

#include <webkit2/webkit2.h>

namespace fennick::host {

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  // A missing or unreadable folder sets `ec`, which ends the loop and counts as no GPU.
  for (std::filesystem::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void choose_compositing(WebKitWebView* view) {
  // Probed once per run, at the first view.
  static const bool gpu = has_gpu_render_node();
  if (gpu) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace fennick::host
