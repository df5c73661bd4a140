// The updater's plugin commands ("plugin:updater|check",
// "plugin:updater|download_and_install"), composed over the host with the
// process's one HTTP client and the build's update settings.
#pragma once

#include <memory>

#include "platform/http/client.hpp"

namespace fennick::host {
class Host;
}

namespace fennick::lib {

class WindowLink;

// The work runs on the worker pool; download progress reaches the page's
// channel through `link`, so nothing is sent once the window is gone.
void install_updater_commands(host::Host& host, std::shared_ptr<WindowLink> link, http::Client client);

}  // namespace fennick::lib
