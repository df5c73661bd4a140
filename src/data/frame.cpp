/*
 * Turns a declarative Row into a runnable command. At call time the arguments are decoded by kind
 * into Args, build_request fills the path, query and body from them, and the client sends the
 * result. Handlers with their own logic use the other to_command, which shares the decoding and
 * the client check but leaves the requests to them. The row lives in shared constant storage,
 * because the command runs long after it was built.
 */
#include "data/frame.hpp"

#include <memory>

#include <fmt/format.h>

#include "lib/app_state.hpp"
#include "lib/command.hpp"
#include "platform/text/encoding.hpp"
#include "platform/text/ids.hpp"

namespace fennick::data {
namespace {

// Reads one argument as T and stores it in the common variant. An absent optional becomes an empty
// ArgValue, so later steps can tell it from a given value such as 0 or false.
template <class T>
std::expected<ArgValue, std::string> member(const lib::CallContext& call, const std::string& key) {
  auto value = lib::args::member<T>(call, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if constexpr (lib::args::is_optional<T>::value) {
    if (!*value) return ArgValue{};
    return ArgValue{std::move(**value)};
  } else {
    return ArgValue{std::move(*value)};
  }
}

// The kind fixes the type held in the variant, and handlers rely on that when they call std::get.
// A new kind needs a case here, otherwise its arguments end in the error below the switch.
std::expected<ArgValue, std::string> decode_one(const Arg& arg, const lib::CallContext& call) {
  switch (arg.kind) {
    case Kind::String: return member<std::string>(call, arg.key);
    case Kind::I64: return member<std::int64_t>(call, arg.key);
    case Kind::U32: return member<std::uint32_t>(call, arg.key);
    case Kind::Bool: return member<bool>(call, arg.key);
    case Kind::I64List: return member<std::vector<std::int64_t>>(call, arg.key);
    case Kind::Value: return member<Json>(call, arg.key);
    case Kind::OptString: return member<std::optional<std::string>>(call, arg.key);
    case Kind::OptI64: return member<std::optional<std::int64_t>>(call, arg.key);
    case Kind::OptF64: return member<std::optional<double>>(call, arg.key);
    case Kind::OptBool: return member<std::optional<bool>>(call, arg.key);
    case Kind::OptValue: return member<std::optional<Json>>(call, arg.key);
  }
  return std::unexpected("unknown argument kind for " + arg.key);
}

// The trimmed text of a given, non-blank string argument.
std::optional<std::string> trimmed(const ArgValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  if (!text) return std::nullopt;
  std::string_view kept = text::trim_unicode(*text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

// The value a field sends, or none when its take rule leaves it out.
std::optional<ArgValue> taken_value(const Field& field, const Args& args) {
  const ArgValue& value = args.at(field.arg);
  switch (field.take) {
    // An absent argument is kept as well: it becomes null in a body and empty text in a query.
    case Take::Always: return value;
    case Take::IfGiven:
      if (!args.given(field.arg)) return std::nullopt;
      return value;
    case Take::Trimmed: {
      auto kept = trimmed(value);
      if (!kept) return std::nullopt;
      return ArgValue{std::move(*kept)};
    }
    // Meant for integer lists; a value of another type is left out just like an empty list.
    case Take::NonEmpty: {
      const auto* list = std::get_if<std::vector<std::int64_t>>(&value);
      if (!list || list->empty()) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

std::optional<ArgValue> field_value(const Field& field, const Args& args) {
  auto value = taken_value(field, args);
  // The map runs only on a value that its take rule has kept, so it is not called for a field that
  // is left out.
  if (value && field.map) return field.map(*value);
  return value;
}

// No value means a request without a body. This differs from an object whose fields were all left
// out, which is still sent as {}.
std::optional<Json> build_body(const Body& body, const Args& args) {
  switch (body.shape) {
    case Body::Shape::None: return std::nullopt;
    case Body::Shape::Argument: return arg_json(args.at(body.arg));
    case Body::Shape::Object: {
      // nlohmann::json keeps object keys sorted, the order the service is sent.
      Json object = Json::object();
      for (const auto& field : body.fields) {
        if (auto value = field_value(field, args)) object[field.name] = arg_json(*value);
      }
      return object;
    }
  }
  return std::nullopt;
}

}  // namespace

// An unknown key gives a shared empty value instead of throwing. The static keeps that reference
// valid after the return.
const ArgValue& Args::at(std::string_view key) const {
  static const ArgValue absent;
  auto it = values_.find(key);
  return it == values_.end() ? absent : it->second;
}

// The text form for paths and queries. A JSON string is taken without its quotes, which dump()
// would add; a list such as 1 and 2 becomes [1,2].
std::string arg_text(const ArgValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t n) const { return std::to_string(n); }
    std::string operator()(std::uint32_t n) const { return std::to_string(n); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(const std::vector<std::int64_t>& list) const { return Json(list).dump(); }
    std::string operator()(double d) const { return Json(d).dump(); }
    std::string operator()(const Json& j) const { return j.is_string() ? j.get<std::string>() : j.dump(); }
  };
  return std::visit(Visitor{}, value);
}

// The body form, which keeps types: the number 5 stays a number here, whereas arg_text makes it
// text.
Json arg_json(const ArgValue& value) {
  return std::visit(
      []<class T>(const T& v) -> Json {
        if constexpr (std::is_same_v<T, std::monostate>) {
          return nullptr;
        } else {
          return Json(v);
        }
      },
      value);
}

// Arguments are decoded in row order and the first failure ends the call, so the error names the
// earliest bad one.
std::expected<Args, std::string> decode_args(const Row& row, const lib::CallContext& call) {
  Args args;
  for (const auto& arg : row.args) {
    auto value = decode_one(arg, call);
    if (!value) return std::unexpected(std::move(value.error()));
    args.set(arg.key, std::move(*value));
  }
  return args;
}

// Replaces each {key} with its encoded argument: /events/{eventId}/stats with ev1 gives
// /events/ev1/stats. A brace that is never closed is an error of the template, not of the caller.
std::expected<std::string, std::string> fill_path(std::string_view name, std::string_view path,
                                                  const Args& args) {
  std::string out;
  out.reserve(path.size() + 16);
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t open = path.find('{', at);
    if (open == std::string_view::npos) {
      out += path.substr(at);
      break;
    }
    std::size_t close = path.find('}', open);
    if (close == std::string_view::npos) return std::unexpected(fmt::format("bad path template {}", path));
    out += path.substr(at, open - at);
    std::string_view key = path.substr(open + 1, close - open - 1);
    // Every value, numbers and flags included, goes through the segment
    // encoder: an id can never add a segment, a query or a fragment.
    auto segment = text::encode_path_segment(arg_text(args.at(key)));
    if (!segment) return std::unexpected(lib::args::invalid_args(key, name, segment.error()));
    out += *segment;
    // Scanning goes on behind the placeholder in the template, so braces inside an inserted value
    // are not expanded.
    at = close + 1;
  }
  return out;
}

std::expected<ServiceRequest, std::string> build_request(const Row& row, const Args& args) {
  auto path = fill_path(row.name, row.path, args);
  if (!path) return std::unexpected(std::move(path.error()));
  ServiceRequest request;
  request.method = row.method;
  request.path = std::move(*path);
  for (const auto& field : row.query) {
    if (auto value = field_value(field, args)) request.query.emplace_back(field.name, arg_text(*value));
  }
  request.body = build_body(row.body, args);
  if (!row.acting.empty()) {
    // An acting argument that was not given, or is not text, leaves request.acting untouched.
    if (const auto* id = std::get_if<std::string>(&args.at(row.acting))) request.acting = *id;
  }
  request.answer = row.answer;
  return request;
}

lib::Command to_command(std::string name, std::vector<Arg> args, ArgsHandler handler) {
  std::vector<std::string> keys;
  // The keys are copied before args is moved into the row on the next line; afterwards the vector
  // must not be read.
  for (const auto& arg : args) keys.push_back(arg.key);
  auto shared = std::make_shared<const Row>(Row{.name = name, .args = std::move(args)});
  lib::Command command{std::move(name), std::move(keys), lib::Mode::Async, nullptr};
  command.run = [shared, handler = std::move(handler)](const lib::CallContext& call) -> lib::Answer {
    // Decoding comes before the client check, so bad arguments are reported even when no client is
    // available.
    auto args = decode_args(*shared, call);
    if (!args) return std::unexpected(std::move(args.error()));
    if (!call.state || !call.state->api) return std::unexpected(lib::args::state_not_managed(call.name));
    return handler(*args, *call.state->api);
  };
  return command;
}

// The inner command decodes with its own copy of the name and arguments, while this handler keeps
// the full row for build_request. A request that cannot be built returns its error before anything
// is sent.
lib::Command to_command(Row row) {
  auto shared = std::make_shared<const Row>(std::move(row));
  return to_command(shared->name, shared->args, [shared](const Args& args, api::ApiClient& client) -> lib::Answer {
    auto request = build_request(*shared, args);
    if (!request) return std::unexpected(std::move(request.error()));
    return lib::args::finish(send_request(client, *request));
  });
}

}  // namespace fennick::data
