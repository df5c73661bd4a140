/*
 * Splits the start in two. prepare_setup opens the catalog and builds the API client on a thread
 * of its own; setup_app takes those results and does the part that needs the window. It creates
 * the content view, gives the client access to its cookies, hides it, and only then hands the
 * finished state to the dispatcher.
 */
#include "lib/shell/setup_app.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

#include <webkit2/webkit2.h>

#include "api/api_client.hpp"
#include "catalog/catalog.hpp"
#include "lib/app_state.hpp"
#include "lib/content_commands.hpp"
#include "lib/content_cookies.hpp"
#include "lib/content_placement.hpp"
#include "lib/content_view.hpp"
#include "lib/dispatcher.hpp"
#include "lib/shell/run.hpp"
#include "platform/host/host.hpp"
#include "platform/log/log.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::lib {

namespace {

std::expected<std::shared_ptr<catalog::Catalog>, std::string> open_repaired_catalog(
    const std::filesystem::path& data_dir) {
  std::error_code ec;
  // An existing folder is no error here; the error code overload reports failure without throwing.
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return std::unexpected(ec.message() + " (" + data_dir.string() + ")");
  auto catalog = catalog::open_catalog(data_dir / "catalog.sqlite");
  if (!catalog) return std::unexpected(catalog.error().to_string());
  // A previous run may have stopped mid-upload: those jobs go back to the
  // queue and finished ones are archived before any command sees the queue.
  // Neither result matters to the start.
  (void)(*catalog)->recover_interrupted_jobs();
  (void)(*catalog)->archive_done_jobs();
  return std::move(*catalog);
}

}  // namespace

std::future<SetupInputs> prepare_setup(std::filesystem::path data_dir) {
  // The closure owns its copy of the path, so the caller's may go. Destroying the returned future
  // waits for the work to end.
  return std::async(std::launch::async, [data_dir = std::move(data_dir)] {
    // The "not built" text stays only when the catalog failed, and setup_app reports the catalog's
    // error first.
    SetupInputs inputs{open_repaired_catalog(data_dir), std::unexpected(std::string("not built"))};
    // The client only when the catalog opened: the hook fails on the first error.
    if (inputs.catalog) {
      auto api = api::new_api_client();
      if (api) {
        inputs.api = std::move(*api);
      } else {
        inputs.api = std::unexpected(api.error().to_string());
      }
    }
    return inputs;
  });
}

std::expected<void, std::string> setup_app(host::Host& host, Dispatcher& dispatcher, SetupInputs inputs) {
  if (!inputs.catalog) return std::unexpected(inputs.catalog.error());
  if (!inputs.api) return std::unexpected(inputs.api.error());
  auto& catalog = inputs.catalog;
  auto& api = inputs.api;
  auto uploads = std::make_shared<upload::UploadManager>();

  // fatal ends the process, whereas the failures returned as text leave the decision to the
  // caller.
  if (!host.window()) fatal("window main is missing from the application configuration");
  auto start = site_page_url((*api)->site_base(), "/account");
  if (!start) fatal("invalid content start url");

  auto client = host.client_size();
  if (!client) return std::unexpected(std::string("the size of window main cannot be read"));
  ContentRect first = content_bounds(ContentInset{0, 0, content_bottom_inset()},
                                     host.scale_factor(), *client);
  auto content = host.add_content_view(*start, kContentInitScript, first);

  if (const char* uri = webkit_web_view_get_uri(host.main_view())) {
    std::string url = uri;
    FNK_INFO(log::kLib, "shell webview: {} ({})", url.substr(0, url.find(':')), url);
  }

  (*api)->set_content_view(cookie_source(content));
  // An empty rectangle hides the view, which was created at its full size so that the start page
  // could be laid out.
  content->set_bounds(ContentRect{});

  auto state = std::make_shared<AppState>();
  state->content = content;
  state->catalog = std::move(*catalog);
  state->api = std::move(*api);
  state->uploads = std::move(uploads);
  // The handler shares ownership of the state, so the state lives at least as long as the handler
  // does.
  host.on_resize([state] { on_main_window_resize(*state); });
  // Comes last: commands see a null state until this call, and a completely filled one after it.
  dispatcher.manage(state);
  return {};
}

}  // namespace fennick::lib
