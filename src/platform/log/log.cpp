/*
 * Renders log events as single text lines and passes them to one process-wide spdlog sink.
 * install() parses the directives into a Filter, gives the sink a LineFormatter and stores both as
 * the Destination; until then enabled() is false and write() does nothing. write() calls the sink
 * directly, without a spdlog logger: the target travels as the logger name, and LineFormatter maps
 * it back into the arguments of format_line(). g_mutex is held shared to log and exclusively to
 * install or reset.
 */
#include "platform/log/log.hpp"

#include <unistd.h>

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"

namespace fennick::log {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Each text is five characters wide, padded on the left, so that targets line up.
const char* level_text(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return " WARN";
    case Level::Info: return " INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "  OFF";
}

const char* level_color(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
    case Level::Off: break;
  }
  return "";
}

// The rest after the directive must start with "::", so "a" matches "a" and "a::b" but not "ab".
bool target_matches(std::string_view directive, std::string_view target) {
  if (directive.empty()) return true;
  if (!target.starts_with(directive)) return false;
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

// Critical folds into Error, and whatever has no case here becomes Trace.
Level from_spdlog(spdlog::level::level_enum l) {
  switch (l) {
    case spdlog::level::critical:
    case spdlog::level::err: return Level::Error;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::debug: return Level::Debug;
    default: return Level::Trace;
  }
}

spdlog::level::level_enum to_spdlog(Level l) {
  switch (l) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
    case Level::Off: break;
  }
  return spdlog::level::off;
}

// spdlog carries the line to its sink; the line itself is ours.
class LineFormatter : public spdlog::formatter {
 public:
  explicit LineFormatter(bool color) : color_(color) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    // The fields are already in the payload, where write() put them, so none are passed here.
    std::string line = format_line(msg.time, from_spdlog(msg.level),
                                   std::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                   std::string_view(msg.payload.data(), msg.payload.size()), {},
                                   color_);
    line += '\n';
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineFormatter>(color_);
  }

 private:
  bool color_;
};

// Filter and sink are replaced as one, so a reader under g_mutex never pairs one with the other's
// successor.
struct Destination {
  Filter filter;
  std::shared_ptr<spdlog::sinks::sink> sink;
};

std::shared_mutex g_mutex;
std::unique_ptr<Destination> g_destination;

}  // namespace

std::optional<Level> parse_level(std::string_view text) {
  std::string l = text::to_lower_ascii(trim(text));
  if (l == "error") return Level::Error;
  if (l == "warn") return Level::Warn;
  if (l == "info") return Level::Info;
  if (l == "debug") return Level::Debug;
  if (l == "trace") return Level::Trace;
  if (l == "off") return Level::Off;
  return std::nullopt;
}

// Splits at commas and keeps the order given. "info, a::b=debug, c=loud" yields two directives and
// puts "c=loud" in `invalid`.
Filter Filter::parse(std::string_view directives, std::string_view default_directive,
                     std::vector<std::string>* invalid) {
  Filter filter;
  auto add = [&](std::string_view raw, bool report) {
    std::string_view d = trim(raw);
    // An empty piece, as from a trailing comma, is dropped without being reported.
    if (d.empty()) return;
    auto eq = d.find('=');
    std::optional<Level> level;
    std::string target;
    if (eq == std::string_view::npos) {
      level = parse_level(d);
    } else {
      target = std::string(trim(d.substr(0, eq)));
      // An empty stored target means every target, so "=debug" is refused here; a bare "debug" is
      // how to say that.
      level = target.empty() ? std::nullopt : parse_level(d.substr(eq + 1));
    }
    if (!level) {
      if (report && invalid) invalid->emplace_back(d);
      return;
    }
    filter.directives_.push_back({std::move(target), *level});
  };
  while (!directives.empty()) {
    auto comma = directives.find(',');
    add(directives.substr(0, comma), true);
    directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
  }
  // One valid directive is enough to keep the default out, even "a=off". If the default is invalid
  // too, the filter stays empty and enables nothing.
  if (filter.directives_.empty()) add(default_directive, false);
  return filter;
}

// The longest matching target decides, and on a tie the later directive does: "info,debug" gives
// Debug. With "warn,a::b=trace", Debug passes for "a::b::c" but Info does not for "a".
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& d : directives_) {
    if (target_matches(d.target, target) && (!best || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  // Off is 0 and would pass the comparison with every level, so it is ruled out by name.
  return best && level != Level::Off && static_cast<int>(level) <= static_cast<int>(best->level);
}

Level Filter::max_level() const {
  Level max = Level::Off;
  for (const auto& d : directives_) max = std::max(max, d.level);
  return max;
}

std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message, const Fields& fields,
                        bool color) {
  std::string ts = text::rfc3339_micros_z(when);
  std::string out;
  if (color) {
    out = fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}", ts, level_color(level),
                      level_text(level), target, message);
  } else {
    out = fmt::format("{} {} {}: {}", ts, level_text(level), target, message);
  }
  for (const auto& [name, value] : fields) {
    out += ' ';
    out += color ? fmt::format("\x1b[3m{}\x1b[0m\x1b[2m=\x1b[0m{}", name, value)
                 : fmt::format("{}={}", name, value);
  }
  return out;
}

bool colour_wanted(const char* no_color, bool terminal) { return terminal && !(no_color && *no_color); }

Options options_from_env() {
  Options options;
  if (const char* directives = std::getenv("FENNICK_LOG")) options.filter_directives = directives;
  options.color = colour_wanted(std::getenv("NO_COLOR"), ::isatty(STDOUT_FILENO) == 1);
  return options;
}

bool install(Options options) {
  std::unique_lock lock(g_mutex);
  if (g_destination) return false;
  std::vector<std::string> invalid;
  auto filter = Filter::parse(options.filter_directives.value_or(""), "error", &invalid);
  for (const auto& d : invalid) {
    // Goes to standard error because g_mutex is held exclusively here: logging through write()
    // would lock it again on the same thread.
    std::fprintf(stderr, "warning: invalid log filter directive ignored: %s\n", d.c_str());
  }
  // Writers hold g_mutex only shared, so several threads can be in the sink at once. Hence the _mt
  // variant; a sink passed in must lock for itself as well.
  auto sink = options.sink ? options.sink : std::make_shared<spdlog::sinks::stdout_sink_mt>();
  sink->set_formatter(std::make_unique<LineFormatter>(options.color));
  // The most verbose level of any directive, so the sink's threshold is never stricter than the
  // filter, which still decides per target.
  sink->set_level(to_spdlog(filter.max_level()));
  g_destination = std::make_unique<Destination>(Destination{std::move(filter), std::move(sink)});
  return true;
}

// The exclusive lock waits for writes in progress, so none loses the sink midway.
void reset_for_tests() {
  std::unique_lock lock(g_mutex);
  g_destination.reset();
}

bool enabled(Level level, std::string_view target) {
  std::shared_lock lock(g_mutex);
  return g_destination && g_destination->filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message, const Fields& fields) {
  std::shared_lock lock(g_mutex);
  // Checked again although FNK_LOG has asked enabled(): the lock was released in between, and
  // write() can also be called directly.
  if (!g_destination || !g_destination->filter.enabled(level, target)) return;
  // The log_msg holds only views, so this string must outlive the log() call below.
  std::string text(message);
  for (const auto& [name, value] : fields) text += fmt::format(" {}={}", name, value);
  spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()),
                               to_spdlog(level),
                               spdlog::string_view_t(text.data(), text.size()));
  g_destination->sink->log(msg);
  // Lower numbers are more severe, so this covers Error (1) and Warn (2); Off (0) has already been
  // turned away by the filter.
  if (level <= Level::Warn) g_destination->sink->flush();
}

}  // namespace fennick::log
