#include "lib/dispatcher.hpp"

#include <stdexcept>

#include "platform/log/log.hpp"
#include "platform/runtime/pool.hpp"

namespace fennick::lib {

Dispatcher::Dispatcher(std::vector<Command> commands) : commands_(std::move(commands)) {
  for (const auto& command : commands_) {
    if (!by_name_.emplace(command.name, &command).second) {
      throw std::logic_error("command registered twice: " + command.name);
    }
  }
}

std::string Dispatcher::not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

void Dispatcher::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

void Dispatcher::set_app(AppHandle app) {
  std::lock_guard lock(mutex_);
  app_ = std::move(app);
}

Answer Dispatcher::run_guarded(const Command& command, const Payload& payload) {
  std::shared_ptr<AppState> state;
  AppHandle app;
  {
    std::lock_guard lock(mutex_);
    state = state_;
    app = app_;
  }
  CallContext context{command.name, payload, std::move(state), std::move(app)};
  try {
    return command.run(context);
  } catch (...) {
    std::string text = runtime::panic_text(0, std::current_exception());
    FNK_ERROR(log::kLib, "command {} failed: {}", command.name, text);
    return std::unexpected("command " + command.name + " failed: " +
                           text.substr(text.find("panicked")));
  }
}

bool Dispatcher::invoke_handler(Invocation invocation) {
  auto found = by_name_.find(invocation.name);
  if (found == by_name_.end()) return false;
  const Command* command = found->second;
  if (command->mode == Mode::Sync) {
    invocation.reply(run_guarded(*command, invocation.payload));
    return true;
  }
  runtime::spawn([this, command, inv = std::move(invocation)]() mutable {
    inv.reply(run_guarded(*command, inv.payload));
  });
  return true;
}

}  // namespace fennick::lib
