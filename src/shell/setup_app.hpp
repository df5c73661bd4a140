// The setup hook: runs once on the UI thread after window `main` exists and
// builds the application state every command borrows.
#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "catalog/catalog.hpp"

namespace fennick::host {
class Host;
}
namespace fennick::api {
class ApiClient;
}

namespace fennick::lib {

class Dispatcher;
class WindowLink;

inline constexpr const char* kContentInitScript = "window.__FENNICK_DESKTOP__ = true;";

// What the hook takes from the disk and the keyring: the application data
// folder with the catalog opened and its queue repaired, and the back-end
// client with the stored refresh token. Prepared on a thread of its own while
// the window and the interface start, so the UI thread never waits for the
// disk or the keyring (a first start creates the catalog and may start the
// keyring daemon). An error is the display text the hook fails with.
struct SetupInputs {
  std::expected<catalog::OpenedCatalog, std::string> catalog;
  std::expected<std::shared_ptr<api::ApiClient>, std::string> api;
};
std::future<SetupInputs> prepare_setup(std::filesystem::path data_dir);

// Everything it hands below reaches the window through `link`.
std::expected<void, std::string> setup_app(host::Host& host, Dispatcher& dispatcher, std::shared_ptr<WindowLink> link,
                                           SetupInputs inputs);

}  // namespace fennick::lib
