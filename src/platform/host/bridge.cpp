#include "platform/host/bridge.hpp"

#include <atomic>

#include <webkit2/webkit2.h>

#include "core/strict_json.hpp"
#include "platform/host/ui.hpp"
#include "platform/log/log.hpp"

namespace fennick::host {

namespace {

struct Installed {
  WebKitWebView* view;
  std::string origin;
  BridgeHandler handler;
};

// Answers the page once, on the UI thread, whichever thread replies; a call
// dropped without an answer still settles the page's promise.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (!answered_.load()) answer(std::unexpected(std::string("the call ended without an answer")));
    auto* reply = reply_;
    auto* context = context_;
    post([reply, context] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  void answer(std::expected<std::string, std::string> result) {
    if (answered_.exchange(true)) return;
    auto* reply = webkit_script_message_reply_ref(reply_);
    auto* context = JSC_CONTEXT(g_object_ref(context_));
    post([reply, context, text = reply_json(result)] {
      JSCValue* value = jsc_value_new_from_json(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* installed = static_cast<Installed*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  const char* uri = webkit_web_view_get_uri(installed->view);
  if (!uri || origin_of(uri) != installed->origin) {
    FNK_WARN(log::kHost, "IPC call refused from {}", uri ? origin_of(uri) : "an empty page");
    pending->answer(std::unexpected(std::string(kRefusedCaller)));
    return TRUE;
  }
  char* text = jsc_value_to_json(value, 0);
  auto parsed = core::json::parse_tree(text ? text : "");
  g_free(text);
  if (!parsed) {
    pending->answer(std::unexpected("invalid IPC message: " + parsed.error()));
    return TRUE;
  }
  const nlohmann::json& message = *parsed;
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    pending->answer(std::unexpected(std::string("invalid IPC message: expected {cmd, args}")));
    return TRUE;
  }
  BridgeCall call{message["cmd"].get<std::string>(),
                  message.contains("args") ? message["args"] : nlohmann::json::object(),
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
// which no frame of another origin can dispatch.
constexpr const char* kBridgeWorld = "fennick-bridge";

constexpr const char* kBridgeSide = R"js((() => {
  const handler = window.webkit.messageHandlers.fennick;
  document.addEventListener("fennick-ipc", (event) => {
    const { id, message } = JSON.parse(event.detail);
    const answer = (outcome) =>
      document.dispatchEvent(new CustomEvent("fennick-ipc-reply", { detail: JSON.stringify({ id, ...outcome }) }));
    handler.postMessage(message).then((reply) => answer({ reply }), (error) => answer({ error: String(error) }));
  });
})();)js";

// window.webkit.messageHandlers.fennick for the page, as if the handler were there.
constexpr const char* kPageSide = R"js((() => {
  const pending = new Map();
  let next = 1;
  document.addEventListener("fennick-ipc-reply", (event) => {
    const { id, reply, error } = JSON.parse(event.detail);
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (error !== undefined) call.reject(error);
    else call.resolve(reply);
  });
  const fennick = Object.freeze({
    postMessage(message) {
      return new Promise((resolve, reject) => {
        const id = next++;
        pending.set(id, { resolve, reject });
        document.dispatchEvent(new CustomEvent("fennick-ipc", { detail: JSON.stringify({ id, message }) }));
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
