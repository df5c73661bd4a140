// Routes each named IPC command of the interface to its handler: decodes the
// arguments by key, runs the body on the worker pool (or on the spot for the
// synchronous ones) and answers exactly once with JSON or one error text.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_handle.hpp"
#include "platform/runtime/clock.hpp"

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

// An answer a command wrote as JSON text itself: a long list written straight
// from its rows, with no tree built and walked again on its way to the page.
struct AnswerText {
  explicit AnswerText(std::string json) : json(std::move(json)) {}
  std::string json;
};
// What a command's body gives: a tree, ready text, or the error text.
using Outcome = std::expected<std::variant<AnswerJson, AnswerText>, std::string>;
// The answer as the page receives it: JSON text, or the error text.
using TextAnswer = std::expected<std::string, std::string>;
using TextReply = std::function<void(TextAnswer)>;

struct Invocation {
  std::string name;
  Payload payload;
  std::string webview;  // label of the calling web view
  // Exactly one of the two is called, exactly once, for a known command:
  // `text_reply` when given (the bridge: a tree is written to text once, a
  // text passes as it is), else `reply` (callers in the program, which read
  // the tree; a text answer is parsed for them).
  Reply reply;
  TextReply text_reply = nullptr;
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
  std::function<Outcome(const CallContext&)> run;
};

// Copies share one table: a running command holds that shared part, never
// the object it was invoked through, so it may outlive whoever made it.
class Dispatcher {
 public:
  explicit Dispatcher(std::vector<Command> commands);

  // False for an unknown name (the caller answers not_found_text); true when
  // the invocation was taken over and will be answered exactly once.
  bool invoke_handler(Invocation invocation);

  static std::string not_found_text(std::string_view name);
  // Every error text a command answers passes through this: a long one keeps
  // its start and end (what failed, what was expected) and loses the middle.
  static std::string shortened(std::string text);
  static constexpr const char* kClosedText = "the application is shutting down";

  void manage(std::shared_ptr<AppState> state);
  std::shared_ptr<AppState> state() const;
  void set_app(AppHandle app);
  const std::vector<Command>& commands() const;

  // Shutdown: from now on every invocation is answered with kClosedText.
  void stop_accepting();
  // Waits until no command runs, at most `bound` on `clock`; `between` runs
  // after every short slice of waiting (the shell turns the UI loop there, so
  // a command that waits on the window can finish). True when none runs.
  bool wait_idle(runtime::SteadyClock::duration bound, const std::function<void()>& between = {},
                 const runtime::SteadyClock& clock = *runtime::steady_clock());

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace fennick::lib
