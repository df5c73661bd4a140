// The IPC bridge of window `main`: the page posts {cmd, args} to the message
// handler "fennick" and gets {ok: true, value} or {ok: false, error} back.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

typedef struct _WebKitWebView WebKitWebView;

namespace fennick::host {

// JSON text of the value, or the error text. Callable from any thread, once.
using BridgeReply = std::function<void(std::expected<std::string, std::string>)>;

struct BridgeCall {
  std::string cmd;
  nlohmann::json args;
  BridgeReply reply;
};

using BridgeHandler = std::function<void(BridgeCall)>;

inline constexpr std::string_view kBridgeName = "fennick";
// The script world that alone holds the message handler: only the bridge's
// own script runs in it, in the top frame of a page of the app's origin.
inline constexpr const char* kBridgeWorld = "fennick-bridge";
inline constexpr std::string_view kRefusedCaller =
    "IPC refused: only the application's own pages in window main may call the program";

// "scheme://host[:port]" of a URL; empty when it has no host.
std::string origin_of(std::string_view url);

// Registers the handler on `view`'s own content manager only, so no other web
// view can reach it; a call is handed on only while the view shows a page of
// `origin`.
void install_bridge(WebKitWebView* view, std::string origin, BridgeHandler handler);

// {"ok":true,"value":...} / {"ok":false,"error":"..."} as the page receives it.
std::string reply_json(const std::expected<std::string, std::string>& answer);

// A large answer's text waits under this path of the app origin until the
// page fetches it, once.
inline constexpr std::string_view kAnswerPath = "/.fennick-answer/";

// The text shelved under `path`, taken off the shelf; nothing for any other
// path or one already taken.
std::optional<std::string> take_shelved_answer(std::string_view path);

}  // namespace fennick::host
