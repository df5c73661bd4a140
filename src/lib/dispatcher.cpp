/*
 * Finds a command by name, runs it on the calling thread or on the worker pool, and hands its
 * outcome to the caller as text or as a tree. The command table is fixed once the constructor ends
 * and is read without the lock; the mutex guards the state, the app handle, the accepting flag and
 * the count of running commands. For shutdown, stop_accepting comes before wait_idle, since
 * otherwise new commands could keep raising the count that the wait watches.
 */
#include "lib/dispatcher.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "lib/path_args.hpp"
#include "platform/log/log.hpp"
#include "platform/runtime/pool.hpp"

namespace fennick::lib {

namespace {

// How often a shutdown wait hands the turn to `between`.
constexpr auto kIdleSlice = std::chrono::milliseconds(10);

// An error text is read by a person: beyond this it only echoes a value the
// page sent (a megabyte of it, at worst) into every screen and log line.
constexpr std::size_t kErrorHead = 600;
constexpr std::size_t kErrorTail = 200;

// Steps back from `at` to the start of the UTF-8 character it falls in.
std::size_t char_start(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

TextAnswer as_text(Outcome outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (auto* text = std::get_if<AnswerText>(&*outcome)) return std::move(text->json);
  // The `replace` handler writes U+FFFD for invalid UTF-8, where the default one throws; a throw
  // here would escape, as run_guarded's catch has already been left.
  return std::get<AnswerJson>(*outcome).dump(-1, ' ', false, AnswerJson::error_handler_t::replace);
}

Answer as_tree(Outcome outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  if (auto* tree = std::get_if<AnswerJson>(&*outcome)) return std::move(*tree);
  // With exceptions turned off, a parse failure comes back as a discarded value, tested on the
  // next line.
  auto parsed = AnswerJson::parse(std::get<AnswerText>(*outcome).json, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(std::string("the command wrote an answer that is not JSON"));
  return parsed;
}

// Each caller gets the answer in the form it reads, converted at most once.
void deliver(const Invocation& invocation, Outcome outcome) {
  if (invocation.text_reply) return invocation.text_reply(as_text(std::move(outcome)));
  invocation.reply(as_tree(std::move(outcome)));
}

}  // namespace

struct Dispatcher::Shared {
  std::vector<Command> commands;
  // Keys and pointers refer into `commands`, so that vector must not change once this map is
  // filled.
  std::unordered_map<std::string_view, const Command*> by_name;
  mutable std::mutex mutex;
  std::condition_variable idle;
  std::shared_ptr<AppState> state;
  AppHandle app;
  bool accepting = true;
  std::size_t running = 0;

  Outcome run_guarded(const Command& command, const Payload& payload);
};

Dispatcher::Dispatcher(std::vector<Command> commands) : shared_(std::make_shared<Shared>()) {
  shared_->commands = std::move(commands);
  for (const auto& command : shared_->commands) {
    // emplace leaves an existing entry alone and reports false, which is how a duplicate name is
    // noticed.
    if (!shared_->by_name.emplace(command.name, &command).second) {
      throw std::logic_error("command registered twice: " + command.name);
    }
  }
}

std::string Dispatcher::not_found_text(std::string_view name) {
  return shortened("Command " + std::string(name) + " not found");
}

std::string Dispatcher::shortened(std::string text) {
  // Up to 864 bytes pass unchanged, so a cut removes more than its marker adds. For 1000 ASCII
  // bytes the head ends at 600, the tail starts at 800 and the marker says 200 bytes were cut.
  if (text.size() <= kErrorHead + kErrorTail + 64) return text;
  const std::size_t head = char_start(text, kErrorHead);
  const std::size_t tail = char_start(text, text.size() - kErrorTail);
  return text.substr(0, head) + "… (" + std::to_string(tail - head) + " bytes cut) …" + text.substr(tail);
}

void Dispatcher::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(shared_->mutex);
  shared_->state = std::move(state);
}

std::shared_ptr<AppState> Dispatcher::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

void Dispatcher::set_app(AppHandle app) {
  std::lock_guard lock(shared_->mutex);
  shared_->app = std::move(app);
}

const std::vector<Command>& Dispatcher::commands() const { return shared_->commands; }

void Dispatcher::stop_accepting() {
  std::lock_guard lock(shared_->mutex);
  shared_->accepting = false;
}

bool Dispatcher::wait_idle(runtime::SteadyClock::duration bound, const std::function<void()>& between,
                           const runtime::SteadyClock& clock) {
  const auto deadline = clock.deadline_after(bound);
  std::unique_lock lock(shared_->mutex);
  for (;;) {
    if (shared_->running == 0) return true;
    auto now = clock.now();
    if (now >= deadline) return false;
    // The last slice is shortened to end at the deadline: a bound of 25 ms gives slices ending at
    // about 10, 20 and 25 ms.
    auto slice = deadline - now < kIdleSlice ? deadline : now + kIdleSlice;
    clock.wait_until(lock, shared_->idle, slice, [&] { return shared_->running == 0; });
    if (between && shared_->running != 0) {
      // `between` must run unlocked, because a finishing command needs this mutex to lower the
      // count.
      lock.unlock();
      between();
      lock.lock();
    }
  }
}

Outcome Dispatcher::Shared::run_guarded(const Command& command, const Payload& payload) {
  std::shared_ptr<AppState> current;
  AppHandle handle;
  {
    // Copied under the lock so that the body runs without it; the command keeps this state alive
    // even if manage replaces it meanwhile.
    std::lock_guard lock(mutex);
    current = state;
    handle = app;
  }
  CallContext context{command.name, payload, std::move(current), std::move(handle)};
  if (auto refused = refuse_nul_in_paths(command.name, payload)) return std::unexpected(std::move(*refused));
  try {
    auto answer = command.run(context);
    if (!answer) return std::unexpected(shortened(std::move(answer.error())));
    return answer;
  } catch (...) {
    std::string text = runtime::panic_text(0, std::current_exception());
    FNK_ERROR(log::kLib, "command {} failed: {}", command.name, text);
    return std::unexpected("command " + command.name + " failed: " +
                           text.substr(text.find("panicked")));
  }
}

bool Dispatcher::invoke_handler(Invocation invocation) {
  auto found = shared_->by_name.find(invocation.name);
  if (found == shared_->by_name.end()) return false;
  const Command* command = found->second;
  {
    std::lock_guard lock(shared_->mutex);
    // The flag is tested and the count raised under one lock, so once stop_accepting has returned
    // no further command can be counted.
    if (!shared_->accepting) {
      deliver(invocation, std::unexpected(std::string(kClosedText)));
      return true;
    }
    ++shared_->running;
  }
  // Counted until the answer is out, so a shutdown wait covers the reply too.
  auto running = std::shared_ptr<void>(nullptr, [shared = shared_](void*) {
    // A shared_ptr calls its deleter even when it holds null, so the count falls when the last
    // copy of `running` goes, also when an exception unwinds.
    std::lock_guard lock(shared->mutex);
    if (--shared->running == 0) shared->idle.notify_all();
  });
  if (command->mode == Mode::Sync) {
    deliver(invocation, shared_->run_guarded(*command, invocation.payload));
    return true;
  }
  // The task's copy of `running` keeps the command counted after this function returns, and
  // `shared` keeps the table alive that `command` points into.
  runtime::spawn([shared = shared_, command, running, inv = std::move(invocation)]() mutable {
    deliver(inv, shared->run_guarded(*command, inv.payload));
    running.reset();
  });
  return true;
}

}  // namespace fennick::lib
