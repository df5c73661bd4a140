// The service command frame: a command that only forwards to the service is a
// Row (arguments, method, path template, query and body rules, answer mode),
// and one runner turns every row into a dispatcher command.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "data/service_request.hpp"
#include "lib/dispatcher.hpp"

namespace fennick::data {

using lib::Json;

// What an argument accepts. The Opt kinds treat absent and null alike.
enum class Kind { String, I64, U32, Bool, I64List, Value, OptString, OptI64, OptF64, OptBool, OptValue };

struct Arg {
  std::string key;
  Kind kind;
};

// One decoded argument; monostate stands for an optional that was not given.
using ArgValue = std::variant<std::monostate, std::string, std::int64_t, std::uint32_t, bool,
                              std::vector<std::int64_t>, double, Json>;

class Args {
 public:
  void set(std::string key, ArgValue value) { values_[std::move(key)] = std::move(value); }
  // The value of a key the row declares; monostate for an unknown key.
  const ArgValue& at(std::string_view key) const;
  bool given(std::string_view key) const { return !std::holds_alternative<std::monostate>(at(key)); }

 private:
  std::map<std::string, ArgValue, std::less<>> values_;
};

// How an argument enters a query pair or a body key.
enum class Take {
  Always,    // always, with the value as given (an absent optional: JSON null in a body)
  IfGiven,   // only when given, as given
  Trimmed,   // only when given and not blank after trimming, trimmed
  NonEmpty,  // only when the list holds at least one element
};

// Turns the decoded value into the one the service is sent (a clamp, a
// choice between two words).
using Mapper = ArgValue (*)(const ArgValue&);

struct Field {
  std::string name;  // query or body key
  std::string arg;   // argument key
  Take take = Take::Always;
  Mapper map = nullptr;
};

struct Body {
  enum class Shape { None, Argument, Object };
  Shape shape = Shape::None;
  std::string arg;            // Argument: the argument sent as the whole body
  std::vector<Field> fields;  // Object: the keys built one by one

  static Body none() { return {}; }
  static Body argument(std::string arg) { return {Shape::Argument, std::move(arg), {}}; }
  static Body object(std::vector<Field> fields) { return {Shape::Object, {}, std::move(fields)}; }
};

struct Row {
  std::string name;
  std::vector<Arg> args;  // in decoding order
  Method method = Method::Get;
  // Relative to the API base; "{key}" is filled from that argument, each
  // value percent-encoded as one path segment.
  std::string path;
  std::vector<Field> query;
  Body body;
  std::string acting;  // key of the acting-photographer argument; empty: none
  AnswerMode answer = AnswerMode::Generic;
};

// Decodes the row's arguments in order; the first failure is the argument
// error text naming the key and the command.
std::expected<Args, std::string> decode_args(const Row& row, const lib::CallContext& call);

// The request a row describes for these arguments. Fails, naming the
// argument, when a path value cannot be one segment (empty, "." or "..").
std::expected<ServiceRequest, std::string> build_request(const Row& row, const Args& args);

// The path template filled with encoded values.
std::expected<std::string, std::string> fill_path(std::string_view name, std::string_view path,
                                                  const Args& args);

// The argument as path or query text: a string as given, numbers in decimal,
// a bool as true or false.
std::string arg_text(const ArgValue& value);
Json arg_json(const ArgValue& value);

// The dispatcher command that runs the row.
lib::Command to_command(Row row);

// A command with logic of its own that still decodes its arguments as rows
// do: the arguments in order, then the state's client.
using ArgsHandler = std::function<lib::Answer(const Args& args, api::ApiClient& client)>;
lib::Command to_command(std::string name, std::vector<Arg> args, ArgsHandler handler);

}  // namespace fennick::data
