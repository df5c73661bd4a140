// The setup hook: runs once on the UI thread after window `main` exists and
// builds the application state every command borrows.
#pragma once

#include <expected>
#include <string>

namespace fennick::host {
class Host;
}

namespace fennick::lib {

class Dispatcher;

inline constexpr const char* kContentInitScript = "window.__FENNICK_DESKTOP__ = true;";

std::expected<void, std::string> setup_app(host::Host& host, Dispatcher& dispatcher);

}  // namespace fennick::lib
