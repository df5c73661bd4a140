// The plugin commands the interface calls, admitted only when the capability
// of window `main` grants them.
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include <gtk/gtk.h>

#include "platform/host/dialogs.hpp"
#include "platform/host/host.hpp"

namespace fennick::host {

namespace {

using nlohmann::json;
using PluginFn = void (*)(Host&, const json& args, const BridgeReply& reply);

std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void ok(const BridgeReply& reply, const json& value = nullptr) { reply(dump(value)); }

void event_listen(Host& host, const json& args, const BridgeReply& reply) {
  auto event = args.find("event");
  if (event == args.end() || !event->is_string()) {
    return reply(std::unexpected(std::string("plugin:event|listen needs the event name")));
  }
  ok(reply, host.events().listen(event->get<std::string>()));
}

void event_unlisten(Host& host, const json& args, const BridgeReply& reply) {
  auto id = args.find("eventId");
  if (id != args.end() && id->is_number_unsigned()) host.events().unlisten(id->get<std::uint64_t>());
  ok(reply);
}

// Under a test driver (--automation) a window test answers the chooser the way
// it answers everything else, from outside the page: FENNICK_AUTOMATION_DIALOG_ANSWERS
// names a file holding a JSON list, whose first entry answers the next dialog.
// Everything after the choice runs as it does for a person.
std::optional<json> scripted_answer(const Host& host) {
  if (!host.options().automation) return std::nullopt;
  const char* path = std::getenv("FENNICK_AUTOMATION_DIALOG_ANSWERS");
  if (!path || !*path) return std::nullopt;
  std::ifstream in(path);
  json answers = json::parse(in, nullptr, false);
  if (!answers.is_array() || answers.empty()) return std::nullopt;
  json next = answers.front();
  answers.erase(answers.begin());
  std::ofstream(path, std::ios::trunc) << answers.dump();
  return next;
}

void dialog_open(Host& host, const json& args, const BridgeReply& reply) {
  auto options = read_open_options(args.value("options", json(nullptr)));
  if (!options) return reply(std::unexpected(options.error()));
  if (auto answer = scripted_answer(host)) return ok(reply, *answer);
  open_dialog(host.window(), *options, [reply](json answer) { ok(reply, answer); });
}

void opener_open_url(Host& host, const json& args, const BridgeReply& reply) {
  auto url = args.find("url");
  if (url == args.end() || !url->is_string()) {
    return reply(std::unexpected(std::string("plugin:opener|open_url needs a url")));
  }
  // Only the default handler: naming a program to run is not offered.
  if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
    return reply(std::unexpected(std::string("Not allowed to open with a chosen program")));
  }
  auto opened = host.open_url(url->get<std::string>());
  if (!opened) return reply(std::unexpected(opened.error()));
  ok(reply);
}

void process_restart(Host& host, const json&, const BridgeReply& reply) {
  ok(reply);
  host.quit(true);
}

}  // namespace

bool Host::dispatch_plugin(BridgeCall& call) {
  static const std::map<std::string, PluginFn, std::less<>> kPlugins{
      {"plugin:event|listen", &event_listen},
      {"plugin:event|unlisten", &event_unlisten},
      {"plugin:dialog|open", &dialog_open},
      {"plugin:opener|open_url", &opener_open_url},
      {"plugin:process|restart", &process_restart},
      {"plugin:drag|start_drag",
       [](Host& host, const json& args, const BridgeReply& reply) { host.start_drag(args, reply); }},
  };
  if (!context().capability.admits(call.cmd, kMainLabel, kMainLabel)) {
    call.reply(std::unexpected(call.cmd + " not allowed on window main"));
    return true;
  }
  const json& args = call.args.is_object() ? call.args : json::object();
  auto found = kPlugins.find(call.cmd);
  if (found != kPlugins.end()) {
    found->second(*this, args, call.reply);
    return true;
  }
  auto added = added_plugins_.find(call.cmd);
  if (added == added_plugins_.end()) return false;
  added->second(args, call.reply);
  return true;
}

}  // namespace fennick::host
