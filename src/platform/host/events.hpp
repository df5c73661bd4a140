// Events and ordered channel messages from the program to the page in window
// `main`, delivered through the page's one receive function.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

typedef struct _WebKitWebView WebKitWebView;

namespace fennick::host {

class EventHub {
 public:
  explicit EventHub(WebKitWebView* view);
  ~EventHub();
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  // UI thread: the page's subscriptions ("plugin:event|listen"/"unlisten").
  std::uint64_t listen(std::string event);
  void unlisten(std::uint64_t id);
  // A new document starts without subscriptions.
  void forget_subscriptions();
  bool has_listener(std::string_view event) const;

  // Any thread. An event reaches the page once while it listens to that name,
  // its payload's keys in the order they were built; channel messages arrive
  // in the order they were sent.
  void emit(std::string event, nlohmann::ordered_json payload);
  void send_channel(std::uint64_t channel, nlohmann::json message);

 private:
  void deliver(const std::string& message_text);

  WebKitWebView* view_;
  // Posted deliveries run on the UI thread, where the hub is destroyed too:
  // one that runs after the hub is gone finds this expired and does nothing.
  std::shared_ptr<void> alive_ = std::make_shared<char>(0);
  std::map<std::uint64_t, std::string> subscriptions_;
  std::uint64_t next_id_ = 1;
};

// "__CHANNEL__:12" as the page writes a channel into its arguments.
std::optional<std::uint64_t> channel_ref(const nlohmann::json& value);

}  // namespace fennick::host
