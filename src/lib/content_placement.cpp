/*
 * Turns margins into bounds for the content view. New margins are stored and applied at once, and
 * a resize applies the stored ones again.
 */
#include "lib/content_placement.hpp"

#include <algorithm>
#include <mutex>

namespace fennick::lib {

ContentRect content_bounds(const ContentInset& inset, std::optional<double> scale,
                           PhysicalSize client) {
  double s = scale.value_or(1.0);
  // The negated test also catches NaN, which `s <= 0` would let through to the division.
  if (!(s > 0)) s = 1.0;
  double x = std::max(inset.left, 0.0);
  double y = std::max(inset.top, 0.0);
  double b = std::max(inset.bottom, 0.0);
  // With only a bottom margin of 76, a 1600x1200 client at scale 2 gives 800 by 1200 / 2 - 76 =
  // 524.
  return ContentRect{x, y, std::max(client.width / s - x, 0.0),
                     std::max(client.height / s - y - b, 0.0)};
}

void apply_content_inset(ContentView& view, const ContentInset& inset) {
  auto client = view.client_size();
  if (!client) return;
  view.set_bounds(content_bounds(inset, view.scale_factor(), *client));
}

void set_content_inset(AppState& state, const ContentInset& inset) {
  {
    std::lock_guard lock(state.inset_mutex);
    state.inset = inset;
  }
  if (state.content) apply_content_inset(*state.content, inset);
}

void on_main_window_resize(AppState& state) {
  if (!state.content_visible.load() || !state.content) return;
  ContentInset copy;
  {
    std::lock_guard lock(state.inset_mutex);
    copy = state.inset;
  }
  apply_content_inset(*state.content, copy);
}

}  // namespace fennick::lib
