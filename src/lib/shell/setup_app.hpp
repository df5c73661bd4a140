// The setup hook: runs once on the UI thread after window `main` exists and
// builds the application state every command borrows.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace fennick::host {
class Host;
}

namespace fennick::lib {

class Dispatcher;
class WindowLink;

inline constexpr const char* kContentInitScript = "window.__FENNICK_DESKTOP__ = true;";

// Everything it hands below reaches the window through `link`.
std::expected<void, std::string> setup_app(host::Host& host, Dispatcher& dispatcher,
                                           std::shared_ptr<WindowLink> link);

}  // namespace fennick::lib
