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

std::string EventHub::receive_script(const nlohmann::ordered_json& message) {
  return "window.__FENNICK_NATIVE__&&window.__FENNICK_NATIVE__.receive(" +
         message.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
}

void EventHub::deliver(const nlohmann::ordered_json& message) {
  auto script = receive_script(message);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void EventHub::emit(std::string event, nlohmann::ordered_json payload) {
  post([this, alive = std::weak_ptr<void>(alive_), event = std::move(event), payload = std::move(payload)] {
    if (alive.expired() || !has_listener(event)) return;
    deliver({{"kind", "event"}, {"event", event}, {"payload", payload}});
  });
}

void EventHub::send_channel(std::uint64_t channel, nlohmann::json message) {
  post([this, alive = std::weak_ptr<void>(alive_), channel, message = std::move(message)] {
    if (alive.expired()) return;
    deliver({{"kind", "channel"}, {"id", channel}, {"message", message}});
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
