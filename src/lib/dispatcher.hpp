// Routes each named IPC command of the interface to its handler: decodes the
// arguments by key, runs the body on the worker pool (or on the spot for the
// synchronous ones) and answers exactly once with JSON or one error text.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_handle.hpp"

namespace fennick::lib {

struct AppState;

using Json = nlohmann::json;
// Answers keep the key order they were built with: records in declaration
// order, the service's objects sorted by key.
using AnswerJson = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
using Payload = std::variant<Json, Bytes>;
using Answer = std::expected<AnswerJson, std::string>;
using Reply = std::function<void(Answer)>;

struct Invocation {
  std::string name;
  Payload payload;
  std::string webview;  // label of the calling web view
  Reply reply;          // called exactly once for a known command
};

struct CallContext {
  const std::string& name;
  const Payload& payload;
  std::shared_ptr<AppState> state;  // null until the setup hook registered it
  AppHandle app;
};

enum class Mode { Async, Sync };

struct Command {
  std::string name;
  std::vector<std::string> keys;  // argument members in decoding order
  Mode mode = Mode::Async;
  std::function<Answer(const CallContext&)> run;
};

class Dispatcher {
 public:
  explicit Dispatcher(std::vector<Command> commands);

  // False for an unknown name (the caller answers not_found_text); true when
  // the invocation was taken over and will be answered exactly once.
  bool invoke_handler(Invocation invocation);

  static std::string not_found_text(std::string_view name);

  void manage(std::shared_ptr<AppState> state);
  void set_app(AppHandle app);
  const std::vector<Command>& commands() const { return commands_; }

 private:
  Answer run_guarded(const Command& command, const Payload& payload);

  std::vector<Command> commands_;
  std::unordered_map<std::string_view, const Command*> by_name_;
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
  AppHandle app_;
};

}  // namespace fennick::lib
