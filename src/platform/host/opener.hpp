// Opening addresses outside the program: the opener's scope check, the
// system's default handler, and the rule that sends some link clicks there.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fennick::host {

// Hands an address to the system's default handler.
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual std::expected<void, std::string> launch(const std::string& url) = 0;
};

// GIO's default handler for the URL's scheme, started directly (no shell).
std::shared_ptr<Launcher> system_launcher();

struct OpenerScope {
  std::vector<std::string> allow;  // URL patterns, "*" for any run
  std::vector<std::string> deny;
};

// The normalised URL when the scope admits it, else "Not allowed to open url {}".
std::expected<std::string, std::string> admit_url(const OpenerScope& scope, std::string_view url);

// Which link clicks leave the web view for the default handler: a primary
// click on a link that opens a new window, or is made with Ctrl or Shift (not
// Alt or Meta), to an http, https, mailto or tel address.
bool opens_externally(std::string_view url, unsigned button, bool new_window, bool ctrl,
                      bool shift, bool alt, bool meta);

}  // namespace fennick::host
