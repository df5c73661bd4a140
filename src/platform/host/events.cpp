#include "platform/host/events.hpp"

#include <charconv>

#include <webkit2/webkit2.h>

#include "platform/host/ui.hpp"

namespace fennick::host {

EventHub::EventHub(WebKitWebView* view) : view_(WEBKIT_WEB_VIEW(g_object_ref(view))) {}

EventHub::~EventHub() { g_object_unref(view_); }

std::uint64_t EventHub::listen(std::string event) {
  auto id = next_id_++;
  subscriptions_.emplace(id, std::move(event));
  return id;
}

void EventHub::unlisten(std::uint64_t id) { subscriptions_.erase(id); }

void EventHub::forget_subscriptions() { subscriptions_.clear(); }

bool EventHub::has_listener(std::string_view event) const {
  for (const auto& [id, name] : subscriptions_) {
    if (name == event) return true;
  }
  return false;
}

namespace {

// A message's text: valid UTF-8 whatever a payload's strings hold, as the
// string argument it travels in must be.
template <class J>
std::string text_of(const J& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The message goes over as a string argument, which the page hands to
// JSON.parse: no script is written and parsed for each message, and its
// text needs no escaping beyond its own JSON.
constexpr const char* kReceiveBody =
    "window.__FENNICK_NATIVE__ && window.__FENNICK_NATIVE__.receive(JSON.parse(message));";

}  // namespace

void EventHub::deliver(const std::string& message_text) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "message", g_variant_new_string(message_text.c_str()));
  webkit_web_view_call_async_javascript_function(view_, kReceiveBody, -1, g_variant_dict_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

// The text is written on the sender's thread, once; the UI thread only
// decides whether the page still listens and hands it over.
void EventHub::emit(std::string event, nlohmann::ordered_json payload) {
  std::string text = R"({"kind":"event","event":)" + text_of(nlohmann::json(event)) + R"(,"payload":)" +
                     text_of(payload) + "}";
  post([this, alive = std::weak_ptr<void>(alive_), event = std::move(event), text = std::move(text)] {
    if (alive.expired() || !has_listener(event)) return;
    deliver(text);
  });
}

void EventHub::send_channel(std::uint64_t channel, nlohmann::json message) {
  std::string text = R"({"kind":"channel","id":)" + std::to_string(channel) + R"(,"message":)" +
                     text_of(message) + "}";
  post([this, alive = std::weak_ptr<void>(alive_), text = std::move(text)] {
    if (alive.expired()) return;
    deliver(text);
  });
}

std::optional<std::uint64_t> channel_ref(const nlohmann::json& value) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(kPrefix)) return std::nullopt;
  std::uint64_t id = 0;
  const char* begin = text.data() + kPrefix.size();
  const char* end = text.data() + text.size();
  auto [next, ec] = std::from_chars(begin, end, id);
  if (ec != std::errc() || next != end || begin == end) return std::nullopt;
  return id;
}

}  // namespace fennick::host
