// Where the content web view lies in window `main`: margins from the left,
// top and bottom edges, turned into bounds and re-applied on every resize.
#pragma once

#include <optional>

#include "lib/app_state.hpp"
#include "lib/content_view.hpp"

namespace fennick::lib {

// The bounds for margins in a client area of `client` physical pixels at
// `scale` (an unreadable scale counts as 1). Negative margins count as 0; a
// margin beyond the window gives an empty extent, never a negative one.
ContentRect content_bounds(const ContentInset& inset, std::optional<double> scale,
                           PhysicalSize client);

// Lays the view from the window's current size; an unreadable size leaves
// the bounds as they were.
void apply_content_inset(ContentView& view, const ContentInset& inset);

// Stores the margins, then applies them outside the lock.
void set_content_inset(AppState& state, const ContentInset& inset);

// The resize handler of window `main`: follows the window while the view is
// shown, does nothing while it is hidden.
void on_main_window_resize(AppState& state);

}  // namespace fennick::lib
