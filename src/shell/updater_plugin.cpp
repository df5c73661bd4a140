/*
 * Registers two updater commands that share one Updater, so the rid a check reports can be passed
 * back to start that download. Each command hands its blocking work to the pool and answers
 * through its BridgeReply with JSON text or an error text. A download also reports progress on a
 * separate channel while its reply is still pending.
 */
#include "shell/updater_plugin.hpp"

#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/host_adapters.hpp"
#include "platform/host/host.hpp"
#include "platform/runtime/pool.hpp"
#include "platform/update/updater.hpp"

namespace fennick::lib {
namespace {

using nlohmann::json;

json update_json(const update::Update& found) {
  return {{"rid", found.rid},         {"currentVersion", found.current_version}, {"version", found.version},
          {"date", found.date},       {"body", found.body},                      {"rawJson", found.raw}};
}

json event_json(const update::DownloadEvent& event) {
  switch (event.kind) {
    case update::DownloadEvent::Kind::Started:
      // An unknown length goes out as null, so the contentLength key is present either way.
      return {{"event", "Started"},
              {"data", {{"contentLength", event.content_length ? json(*event.content_length) : json(nullptr)}}}};
    case update::DownloadEvent::Kind::Progress:
      return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case update::DownloadEvent::Kind::Finished:
      break;
  }
  return {{"event", "Finished"}};
}

// Runs `work` on the worker pool; its answer, or the text of anything it
// throws, always reaches the page.
template <class F>
void answer_off_ui(host::BridgeReply reply, F work) {
  runtime::spawn([reply = std::move(reply), work = std::move(work)] {
    try {
      reply(work());
    } catch (const std::exception& e) {
      reply(std::unexpected(std::string("the updater failed: ") + e.what()));
    }
  });
}

}  // namespace

void install_updater_commands(host::Host& host, std::shared_ptr<WindowLink> link, http::Client client) {
  const auto& built = host.context().updater;
  // Only the first endpoint is used; the empty check comes first because front() on an empty list
  // is undefined.
  auto updater = std::make_shared<update::Updater>(
      std::move(client), update::program_settings(built.endpoints.empty() ? "" : built.endpoints.front(),
                                                   built.pubkey, host.context().version.text));

  host.add_plugin_command("plugin:updater|check", [updater](const json&, host::BridgeReply reply) {
    answer_off_ui(std::move(reply), [updater]() -> std::expected<std::string, std::string> {
      auto found = updater->check();
      if (!found) return std::unexpected(found.error());
      // Finding no update is a success whose value is the JSON text null; errors have already left
      // above.
      return *found ? update_json(**found).dump() : std::string("null");
    });
  });

  host.add_plugin_command("plugin:updater|download_and_install", [updater, link](const json& args,
                                                                                 host::BridgeReply reply) {
    auto channel = host::channel_ref(args.value("onEvent", json(nullptr)));
    auto rid = args.find("rid");
    // Checked before any work is queued: a rid of -1, 1.5 or "7" is refused here, so the get below
    // cannot throw or wrap.
    if (!channel || rid == args.end() || !rid->is_number_unsigned()) {
      return reply(std::unexpected(std::string("plugin:updater|download_and_install needs onEvent and rid")));
    }
    answer_off_ui(std::move(reply), [updater, link, channel = *channel,
                                     rid = rid->get<std::uint64_t>()]() -> std::expected<std::string, std::string> {
      // Borrows this task's captures by reference, so it must not be called after the task
      // returns.
      auto send = [&](const update::DownloadEvent& event) {
        // The host is looked up anew for each event, since a download can outlast the window.
        link->with_host([&](host::Host& h) { h.events().send_channel(channel, event_json(event)); });
      };
      auto done = updater->download_and_install(rid, send);
      if (!done) return std::unexpected(done.error());
      return std::string("null");
    });
  });
}

}  // namespace fennick::lib
