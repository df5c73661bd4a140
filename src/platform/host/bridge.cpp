#include "platform/host/bridge.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <unordered_map>

#include <webkit2/webkit2.h>

#include "platform/host/app_scheme.hpp"
#include "platform/host/ui.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/clock.hpp"
#include "platform/text/json_guard.hpp"

namespace fennick::host {

namespace {

struct Installed {
  WebKitWebView* view;
  std::string origin;
  BridgeHandler handler;
};

// Runs `task` at once on the UI thread, else queues it there: a command answered
// on the UI thread (a synchronous one) costs no extra turn of the loop.
void on_ui(std::function<void()> task) {
  if (on_ui_thread()) return task();
  post(std::move(task));
}

// From this size on, an answer's text is fetched by the page from the app
// scheme, as bytes: a string handed back to the message would be converted to
// UTF-16 here, copied at that width to the page's process and parsed there at
// that width, a cost that grows with every row of the answer. A fetch costs a
// few hops between processes of its own, which a smaller answer (a card of
// 1,000 files is about 110 KiB) would not win back.
constexpr std::size_t kShelvedFrom = 512 * 1024;
// An answer the page never fetched (it went away first) is dropped after this.
constexpr auto kShelfLife = std::chrono::minutes(2);

class AnswerShelf {
 public:
  // The path the text can be fetched from, once.
  std::string put(std::string text) {
    const auto now = runtime::steady_clock()->now();
    std::lock_guard lock(mutex_);
    std::erase_if(texts_, [&](const auto& entry) { return now - entry.second.since > kShelfLife; });
    std::string path = std::string(kAnswerPath) + token();
    texts_.emplace(path, Entry{std::move(text), now});
    return path;
  }

  std::optional<std::string> take(std::string_view path) {
    std::lock_guard lock(mutex_);
    auto found = texts_.find(std::string(path));
    if (found == texts_.end()) return std::nullopt;
    std::string text = std::move(found->second.text);
    texts_.erase(found);
    return text;
  }

 private:
  struct Entry {
    std::string text;
    runtime::SteadyClock::time_point since;
  };

  // Not guessable, so nothing but the call's own page asks for its answer.
  std::string token() {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) out += kDigits[random_() % 16];
    return out;
  }

  std::mutex mutex_;
  std::random_device random_;
  std::unordered_map<std::string, Entry> texts_;
};

AnswerShelf& shelf() {
  static AnswerShelf instance;
  return instance;
}

// What the message handler returns: the whole reply as JSON text, or for a
// large answer "@" and the path its value's text waits under (JSON text never
// starts with "@"). Written on the answering thread, never copied after.
std::string wire_of(std::expected<std::string, std::string> answer, bool may_shelve) {
  if (may_shelve && answer && answer->size() >= kShelvedFrom) return "@" + shelf().put(std::move(*answer));
  return reply_json(answer);
}

// Answers the page once, on the UI thread, whichever thread replies; a call
// dropped without an answer still settles the page's promise. The answer goes
// over as JSON text, which the page parses with JSON.parse: neither process
// builds a tree of engine values for it.
class PendingReply {
 public:
  // `may_shelve`: the page is served by the app scheme, so it can fetch a
  // large answer from there.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, bool may_shelve)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        may_shelve_(may_shelve) {}
  ~PendingReply() { answer(std::unexpected(std::string("the call ended without an answer"))); }

  // The answer takes over the references, so nothing is left to release
  // afterwards: one task on the UI thread per call, none when already there.
  void answer(std::expected<std::string, std::string> result) {
    if (answered_.exchange(true)) return;
    on_ui([reply = reply_, context = context_, text = wire_of(std::move(result), may_shelve_)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool may_shelve_;
  std::atomic<bool> answered_{false};
};

// The message as JSON text: the page's side posts it as a string already.
std::string message_text(JSCValue* value) {
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// What was wrong with a message the page sent, in words its user can act on:
// the JSON library's own message means nothing outside the program.
std::string message_fault(std::string_view parser_text) {
  // Our own refusals (too deep, too many values) already say what was wrong.
  if (!parser_text.starts_with("[json.exception")) return "invalid IPC message: " + std::string(parser_text);
  if (parser_text.find("surrogate") != std::string_view::npos) {
    return "invalid IPC message: a text holds half of a UTF-16 surrogate pair";
  }
  return "invalid IPC message: not JSON";
}

// Whether `uri` is a page of `origin` ("scheme://host[:port]"): the same text
// and then the path, query or end, so "app://localhost.evil" or a user part
// ("…@elsewhere") never pass. A plain comparison, as it runs on every call.
bool shows_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty() || !uri.starts_with(origin)) return false;
  return uri.size() == origin.size() || std::string_view("/?#").find(uri[origin.size()]) != std::string_view::npos;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* installed = static_cast<Installed*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value),
                                                installed->origin == kAppOrigin);
  const char* uri = webkit_web_view_get_uri(installed->view);
  if (!uri || !shows_origin(uri, installed->origin)) {
    FNK_WARN(log::kHost, "IPC call refused from {}", uri ? origin_of(uri) : "an empty page");
    pending->answer(std::unexpected(std::string(kRefusedCaller)));
    return TRUE;
  }
  auto parsed = text::parse_tree(message_text(value));
  if (!parsed) {
    pending->answer(std::unexpected(std::string(message_fault(parsed.error()))));
    return TRUE;
  }
  nlohmann::json& message = *parsed;
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    pending->answer(std::unexpected(std::string("invalid IPC message: expected {cmd, args}")));
    return TRUE;
  }
  // The arguments are moved on, not copied: a list of 100,000 paths is one tree.
  BridgeCall call{message["cmd"].get<std::string>(),
                  message.contains("args") ? std::move(message["args"]) : nlohmann::json::object(),
                  [pending](std::expected<std::string, std::string> answer) {
                    pending->answer(std::move(answer));
                  }};
  installed->handler(std::move(call));
  return TRUE;
}

// The message handler lives in a script world of its own, which only the
// script below enters, and only in the top frame of a page of the app's
// origin: no frame inside the page and no page of another origin can reach
// it. The page's own code reaches it through DOM events on its document,
// which no frame of another origin can dispatch. That relay is most of what
// a small call costs beyond a bare handler (about 35 us of 220 on a busy
// 2-core machine, against a call made from the handler's world itself); one
// event object reused each way, posting from a microtask, dispatching on the
// window or dropping the ids all measured the same, so it stays this plain.
//
// Both sides speak in strings, which pass between script worlds as they are:
// "<id> <message JSON>" one way, "<id> r <reply JSON>", "<id> v <value JSON>"
// (a large answer, fetched from where it waits) or "<id> e <error>" back. The
// text is parsed once, by the page. This world's own fetch is used, which the
// page's scripts cannot replace.
constexpr const char* kBridgeSide = R"js((() => {
  const handler = window.webkit.messageHandlers.fennick;
  const fetchText = (path) =>
    fetch(path).then((response) => (response.ok ? response.text() : Promise.reject("the answer could not be read")));
  document.addEventListener("fennick-ipc", (event) => {
    const detail = String(event.detail);
    const cut = detail.indexOf(" ");
    const id = detail.slice(0, cut);
    const answer = (kind, text) =>
      document.dispatchEvent(new CustomEvent("fennick-ipc-reply", { detail: id + " " + kind + " " + text }));
    const fail = (error) => answer("e", String(error));
    handler.postMessage(detail.slice(cut + 1)).then((reply) => {
      if (!reply.startsWith("@")) return answer("r", reply);
      fetchText(reply.slice(1)).then((text) => answer("v", text), fail);
    }, fail);
  });
})();)js";

// window.webkit.messageHandlers.fennick for the page, as if the handler were there.
constexpr const char* kPageSide = R"js((() => {
  const pending = new Map();
  let next = 1;
  document.addEventListener("fennick-ipc-reply", (event) => {
    const detail = String(event.detail);
    const cut = detail.indexOf(" ");
    const id = Number(detail.slice(0, cut));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const kind = detail[cut + 1];
    const text = detail.slice(cut + 3);
    if (kind === "e") return call.reject(text);
    // A text that does not parse still settles the call, as an error answer.
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch {
      return call.resolve({ ok: false, error: "the answer could not be read" });
    }
    call.resolve(kind === "v" ? { ok: true, value: parsed } : parsed);
  });
  const fennick = Object.freeze({
    postMessage(message) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        document.dispatchEvent(new CustomEvent("fennick-ipc", { detail: id + " " + JSON.stringify(message) }));
      });
    },
  });
  Object.defineProperty(window, "webkit", { value: Object.freeze({ messageHandlers: Object.freeze({ fennick }) }) });
})();)js";

void add_top_frame_script(WebKitUserContentManager* manager, const char* source, const char* world,
                          const std::string& origin) {
  const std::string pattern = origin + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  const auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  const auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script = world ? webkit_user_script_new_for_world(source, frames, when, world, allow, nullptr)
                                   : webkit_user_script_new(source, frames, when, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

std::string origin_of(std::string_view url) {
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  std::string origin;
  if (const char* host = g_uri_get_host(uri); host && *host) {
    origin = std::string(g_uri_get_scheme(uri)) + "://" + host;
    if (g_uri_get_port(uri) > 0) origin += ":" + std::to_string(g_uri_get_port(uri));
  }
  g_uri_unref(uri);
  return origin;
}

std::string reply_json(const std::expected<std::string, std::string>& answer) {
  using nlohmann::json;
  if (answer) return "{\"ok\":true,\"value\":" + *answer + "}";
  return json{{"ok", false}, {"error", answer.error()}}.dump(-1, ' ', true,
                                                             json::error_handler_t::replace);
}

std::optional<std::string> take_shelved_answer(std::string_view path) {
  if (!path.starts_with(kAnswerPath)) return std::nullopt;
  return shelf().take(path);
}

void install_bridge(WebKitWebView* view, std::string origin, BridgeHandler handler) {
  auto* manager = webkit_web_view_get_user_content_manager(view);
  add_top_frame_script(manager, kPageSide, nullptr, origin);
  add_top_frame_script(manager, kBridgeSide, kBridgeWorld, origin);
  auto* installed = new Installed{view, std::move(origin), std::move(handler)};
  std::string signal = "script-message-with-reply-received::" + std::string(kBridgeName);
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), installed,
                        [](gpointer data, GClosure*) { delete static_cast<Installed*>(data); },
                        GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, std::string(kBridgeName).c_str(), kBridgeWorld);
}

}  // namespace fennick::host
