// Strict reading of the service's answers into typed records: unknown keys are
// skipped, a known key given twice is refused, integers are checked for kind
// and range, and nothing but white space may follow the value.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/text/json_guard.hpp"

namespace fennick::core::json {

// A parsed value that keeps every member of an object in order, duplicates
// included, and remembers how a number was written.
struct Value {
  enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t int_value = 0;
  std::uint64_t uint_value = 0;
  double float_value = 0;
  std::string string;  // String, and the raw text of a Float
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;
};

// The depth and size limits of every JSON tree (platform/text's guard).
inline constexpr std::size_t kMaxDepth = text::kMaxJsonDepth;
using text::kMaxTreeValues;

// Parses one JSON value that fills the whole text (white space around it aside).
std::expected<Value, std::string> parse(std::string_view text);

// The guard that refuses a text or tree too deep or too large, for the
// readers above platform/ that name it here.
using text::check_tree;
using text::parse_tree;
using text::scan_json_text;

// "string \"x\"", "integer `5`", "floating point `300.0`" ... for error texts.
std::string describe(const Value& value);

// --- record description -------------------------------------------------

enum class Presence { Required, Default };

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
  return {key, member, Presence::Required};
}
// Absent gives the member's initial value; optional members always use this.
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
  return {key, member, Presence::Default};
}

// Specialised by each record: a tuple of its fields in declaration order.
template <class R>
struct RecordFields;

template <class T>
concept Record = requires { RecordFields<T>::fields; };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
std::expected<T, std::string> read_value(const Value& v);

template <Record R>
std::expected<R, std::string> read_object(const Value& v) {
  if (v.kind != Value::Kind::Object) {
    return std::unexpected("invalid type: " + describe(v) + ", expected an object");
  }
  R record{};
  constexpr auto& fields = RecordFields<R>::fields;
  constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(fields)>>;
  bool seen[n > 0 ? n : 1] = {};
  std::string error;

  for (const auto& [key, value] : v.members) {
    std::size_t index = 0;
    bool matched = false;
    std::apply(
        [&](const auto&... f) {
          ((matched || (f.key == key ? (matched = true) : (++index, false))), ...);
        },
        fields);
    if (!matched) continue;  // a key the record does not define
    if (seen[index]) return std::unexpected("duplicate field `" + key + "`");
    seen[index] = true;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          (([&] {
             if (i++ != index || !error.empty()) return;
             using M = std::decay_t<decltype(record.*(f.member))>;
             auto got = read_value<M>(value);
             if (got) {
               record.*(f.member) = std::move(*got);
             } else {
               error = got.error() + " for field `" + std::string(f.key) + "`";
             }
           }()),
           ...);
        },
        fields);
    if (!error.empty()) return std::unexpected(error);
  }

  std::size_t i = 0;
  std::apply(
      [&](const auto&... f) {
        ((error.empty() && !seen[i] && f.presence == Presence::Required
              ? (error = "missing field `" + std::string(f.key) + "`", ++i)
              : ++i),
         ...);
      },
      fields);
  if (!error.empty()) return std::unexpected(error);
  return record;
}

template <class T>
std::expected<T, std::string> read_value(const Value& v) {
  using K = Value::Kind;
  auto wrong = [&](const char* expected) -> std::expected<T, std::string> {
    return std::unexpected("invalid type: " + describe(v) + ", expected " + expected);
  };
  if constexpr (is_optional<T>::value) {
    if (v.kind == K::Null) return T{};
    auto inner = read_value<typename T::value_type>(v);
    if (!inner) return std::unexpected(inner.error());
    return T{std::move(*inner)};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (v.kind != K::String) return wrong("a string");
    return v.string;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.kind != K::Bool) return wrong("a boolean");
    return v.boolean;
  } else if constexpr (std::is_same_v<T, double>) {
    if (v.kind == K::Float) return v.float_value;
    if (v.kind == K::Int) return static_cast<double>(v.int_value);
    if (v.kind == K::Uint) return static_cast<double>(v.uint_value);
    return wrong("a number");
  } else if constexpr (std::is_integral_v<T>) {
    constexpr bool is_signed = std::is_signed_v<T>;
    const char* expected = is_signed ? "a signed integer" : "an unsigned integer";
    auto out_of_range = [&]() -> std::expected<T, std::string> {
      return std::unexpected("invalid value: " + describe(v) + ", expected " +
                             (is_signed ? std::string("a signed ") : std::string("an unsigned ")) +
                             std::to_string(sizeof(T) * 8) + "-bit integer");
    };
    if (v.kind == K::Int) {
      if (v.int_value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (!is_signed && v.int_value < 0))
        return out_of_range();
      if (static_cast<std::uint64_t>(v.int_value) > std::numeric_limits<T>::max() &&
          v.int_value >= 0)
        return out_of_range();
      return static_cast<T>(v.int_value);
    }
    if (v.kind == K::Uint) {
      if (v.uint_value > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return out_of_range();
      return static_cast<T>(v.uint_value);
    }
    return wrong(expected);
  } else if constexpr (is_vector<T>::value) {
    if (v.kind != K::Array) return wrong("a sequence");
    T out;
    out.reserve(v.items.size());
    for (const auto& item : v.items) {
      auto element = read_value<typename T::value_type>(item);
      if (!element) return std::unexpected(element.error());
      out.push_back(std::move(*element));
    }
    return out;
  } else if constexpr (Record<T>) {
    return read_object<T>(v);
  } else {
    static_assert(sizeof(T) == 0, "no reader for this member type");
  }
}

// Reads a whole reply body as record R, or gives the reader's error text.
template <Record R>
std::expected<R, std::string> read_record(std::string_view body) {
  auto value = parse(body);
  if (!value) return std::unexpected(value.error());
  return read_object<R>(*value);
}

// --- writing ---------------------------------------------------------------

template <class T>
nlohmann::ordered_json write_value(const T& value) {
  if constexpr (is_optional<T>::value) {
    return value ? write_value(*value) : nlohmann::ordered_json(nullptr);
  } else if constexpr (is_vector<T>::value) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& item : value) array.push_back(write_value(item));
    return array;
  } else if constexpr (Record<T>) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    std::apply([&](const auto&... f) { ((object[std::string(f.key)] = write_value(value.*(f.member))), ...); },
               RecordFields<T>::fields);
    return object;
  } else {
    return nlohmann::ordered_json(value);
  }
}

// Compact JSON with the record's keys in declaration order.
template <Record R>
std::string write_record(const R& record) {
  return write_value(record).dump();
}

}  // namespace fennick::core::json

// Declares a record's fields, in declaration order, at global scope:
// FENNICK_RECORD(ns::Type, required("key", &ns::Type::key), defaulted(...));
#define FENNICK_RECORD(Type, ...)                            \
  template <>                                                \
  struct fennick::core::json::RecordFields<Type> {            \
    static constexpr auto fields = std::tuple{__VA_ARGS__};  \
  }
