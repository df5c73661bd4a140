#include "shell/setup_app.hpp"

#include <filesystem>
#include <memory>
#include <system_error>

#include "api/api_client.hpp"
#include "catalog/catalog.hpp"
#include "lib/app_state.hpp"
#include "lib/content_commands.hpp"
#include "lib/content_placement.hpp"
#include "lib/content_view.hpp"
#include "lib/dispatcher.hpp"
#include "shell/content_cookies.hpp"
#include "shell/host_adapters.hpp"
#include "shell/media_handler.hpp"
#include "shell/run.hpp"
#include "oauth/signin_state.hpp"
#include "shell/updater_plugin.hpp"
#include "platform/fs/private.hpp"
#include "platform/host/host.hpp"
#include "platform/log/log.hpp"
#include "upload/engine.hpp"
#include "upload/dispatcher.hpp"
#include "upload/upload_manager.hpp"

namespace fennick::lib {

namespace {

std::expected<catalog::OpenedCatalog, std::string> open_repaired_catalog(
    const std::filesystem::path& data_dir) {
  if (auto made = fs::make_private_folder(data_dir); !made) {
    return std::unexpected(made.error().text + " (" + data_dir.string() + ")");
  }
  const auto file = data_dir / "catalog.sqlite";
  auto opened = catalog::open_catalog_or_set_aside(file);
  if (!opened) return std::unexpected(opened.error().to_string() + " (" + file.string() + ")");
  auto& catalog = opened->catalog;
  // A previous run may have stopped mid-upload: those jobs go back to the
  // queue and finished ones are archived before any command sees the queue.
  // A failure does not stop the start, but jobs left "uploading" would never
  // move again, so it is said.
  if (auto recovered = catalog->recover_interrupted_jobs(); !recovered) {
    FNK_WARN(log::kUpload, "could not recover interrupted uploads: {}", recovered.error().to_string());
  }
  if (auto archived = catalog->archive_done_jobs(); !archived) {
    FNK_WARN(log::kUpload, "could not archive finished uploads: {}", archived.error().to_string());
  }
  return std::move(*opened);
}

}  // namespace

std::future<SetupInputs> prepare_setup(std::filesystem::path data_dir) {
  return std::async(std::launch::async, [data_dir = std::move(data_dir)] {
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

std::expected<void, std::string> setup_app(host::Host& host, Dispatcher& dispatcher, std::shared_ptr<WindowLink> link,
                                           SetupInputs inputs) {
  if (!inputs.catalog) return std::unexpected(inputs.catalog.error());
  if (!inputs.api) return std::unexpected(inputs.api.error());
  auto& catalog = inputs.catalog;
  auto& api = inputs.api;
  auto uploads = upload::new_upload_manager();
  // Local files reach the interface only once the catalog can say which.
  host.set_media_handler(local_media_handler(catalog->catalog));
  install_updater_commands(host, link, (*api)->http());

  if (!host.window()) fatal("window main is missing from the application configuration");
  auto start = site_page_url((*api)->site_base(), "/account");
  if (!start) fatal("invalid content start url");

  if (!host.client_size()) return std::unexpected(std::string("the size of window main cannot be read"));
  // Hidden until a command shows it, and until then only a rectangle: its web
  // view and web process start with the first show, navigation or placement.
  auto content = shell_content_view(link, host.add_content_view(*start, kContentInitScript, ContentRect{}));

  if (std::string url = host.main_view_uri(); !url.empty()) {
    FNK_INFO(log::kLib, "shell webview: {} ({})", url.substr(0, url.find(':')), url);
  }

  (*api)->set_content_view(cookie_source(content));

  auto state = std::make_shared<AppState>();
  state->emitter = shell_emitter(link);
  state->content = content;
  state->catalog = std::move(catalog->catalog);
  if (const auto& aside = catalog->set_aside) {
    state->catalog_notice = CatalogNotice{aside->moved_to.string(), aside->reason};
  }
  state->api = std::move(*api);
  state->uploads = std::move(uploads);
  state->signin = std::make_shared<oauth::SignInState>();
  state->stop_hooks.add("upload dispatcher", [uploads = state->uploads] { uploads->stop(); });
  state->stop_hooks.add("folder watches", [weak = std::weak_ptr<AppState>(state)] {
    if (auto held = weak.lock()) held->watches.stop_all();
  });
  host.on_resize([state] { on_main_window_resize(*state); });
  dispatcher.manage(state);
  // Last, so no job task sees the queue before its recovery or runs before
  // a command could reach the state.
  upload::start_upload_workers(upload::Engine{
      state->catalog, state->api, state->uploads, state->emitter, [weak = std::weak_ptr<AppState>(state)](const std::string& path) {
        auto held = weak.lock();
        return held && held->watches.covers(path);
      }});
  return {};
}

}  // namespace fennick::lib
