// Turns a typed function into a dispatcher row: its parameters are decoded
// from the argument object by key, in order; AppState& and AppHandle
// parameters are supplied instead of decoded. A command is then one line:
//   command("staged_list", {"eventId"}, &staged_list)
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/app_error.hpp"
#include "core/strict_json.hpp"
#include "lib/app_state.hpp"
#include "lib/dispatcher.hpp"
#include "platform/text/ids.hpp"

namespace fennick::lib {

namespace args {

// One notion of "optional" and "list" for arguments and records alike.
using core::json::is_optional;
using core::json::is_vector;

// How the JSON reader names a value it did not expect.
std::string describe(const Json& value);
// nlohmann's value as the strict reader's tree, for record arguments.
core::json::Value to_strict(const Json& value);

// The branch is picked at compile time from T, and the order counts: bool is an integral type too,
// so it must be tested before the integer branch. Errors here name only the value and the expected
// type; member adds the key and the command.
template <class T>
std::expected<T, std::string> decode(const Json& v) {
  auto wrong = [&](const char* expected) -> std::expected<T, std::string> {
    return std::unexpected(fmt::format("invalid type: {}, expected {}", describe(v), expected));
  };
  if constexpr (is_optional<T>::value) {
    // Null means "no value" only for an optional; for a string or a number it is a type error.
    if (v.is_null()) return T{};
    auto inner = decode<typename T::value_type>(v);
    if (!inner) return std::unexpected(inner.error());
    return T{std::move(*inner)};
  } else if constexpr (std::is_same_v<T, Json>) {
    // Checked before the copy: copying and writing a tree recurse.
    if (auto refused = core::json::check_tree(v)) return std::unexpected(*refused);
    return v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return wrong("a string");
    // A JSON value built in memory can hold any bytes, so the text is tested here. The message
    // leaves the string out, since quoting it would carry the bad bytes into the error.
    if (!text::is_valid_utf8(v.template get_ref<const std::string&>())) {
      return std::unexpected(std::string("invalid value: a string that is not UTF-8, expected a string"));
    }
    return v.template get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) return wrong("a boolean");
    return v.template get<bool>();
  } else if constexpr (std::is_same_v<T, double>) {
    // Integers pass as well, so 3 arrives as 3.0.
    if (!v.is_number()) return wrong("f64");
    return v.template get<double>();
  } else if constexpr (std::is_integral_v<T>) {
    constexpr const char* name = std::is_same_v<T, std::int64_t>    ? "i64"
                                 : std::is_same_v<T, std::uint32_t> ? "u32"
                                 : std::is_same_v<T, std::uint64_t> ? "u64"
                                 : std::is_same_v<T, std::int32_t>  ? "i32"
                                                                    : "an integer";
    // True for signed and unsigned storage but not for floats, so 3.0 is refused even though its
    // value is whole.
    if (!v.is_number_integer()) return wrong(name);
    // The comparison follows how the number is stored, so that no cast can wrap. An unsigned
    // 4294967296 for a u32 exceeds 4294967295 and is refused. A stored -1 for a u32 fails against
    // the minimum of 0. A stored -5 for an i32 passes the minimum, and the "< 0" test then skips
    // the maximum, where a cast to unsigned would turn it into a huge number.
    bool fits = v.is_number_unsigned()
                    ? v.template get<std::uint64_t>() <=
                          static_cast<std::uint64_t>(std::numeric_limits<T>::max())
                    : v.template get<std::int64_t>() >=
                              static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
                          (std::is_signed_v<T> || v.template get<std::int64_t>() >= 0) &&
                          (v.template get<std::int64_t>() < 0 ||
                           static_cast<std::uint64_t>(v.template get<std::int64_t>()) <=
                               static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
    if (!fits) {
      return std::unexpected(fmt::format("invalid value: {}, expected {}", describe(v), name));
    }
    return v.template get<T>();
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) return wrong("a sequence");
    T out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto element = decode<typename T::value_type>(item);
      // The first bad element ends the whole list; its error does not say at which position it
      // stood.
      if (!element) return std::unexpected(element.error());
      out.push_back(std::move(*element));
    }
    return out;
  } else if constexpr (core::json::Record<T>) {
    // Must come before to_strict, which recurses through the whole tree.
    if (auto refused = core::json::check_tree(v)) return std::unexpected(*refused);
    return core::json::read_object<T>(to_strict(v));
  } else {
    // The condition depends on T, so it fires only when a command really uses an unsupported
    // parameter type.
    static_assert(sizeof(T) == 0, "no argument decoder for this type");
  }
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why);

// Decodes the member `key` of the call's argument object as T.
template <class T>
std::expected<T, std::string> member(const CallContext& call, const std::string& key) {
  // Raw bytes have no keys, so even an optional parameter fails here. A command without member
  // parameters never gets this far and can still be called with bytes.
  if (std::holds_alternative<Bytes>(call.payload)) {
    return std::unexpected(invalid_args(
        key, call.name,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                    call.name, key)));
  }
  const Json& object = std::get<Json>(call.payload);
  const Json* value = nullptr;
  // A payload that is not an object, such as null, counts as one without members: optionals come
  // out empty and the rest report a missing key.
  if (object.is_object()) {
    auto it = object.find(key);
    if (it != object.end()) value = &*it;
  }
  if (!value) {
    if constexpr (is_optional<T>::value) {
      // A missing key and an explicit null end the same way for an optional.
      return T{};
    } else {
      return std::unexpected(invalid_args(
          key, call.name, fmt::format("command {} missing required key {}", call.name, key)));
    }
  }
  auto decoded = decode<T>(*value);
  if (!decoded) return std::unexpected(invalid_args(key, call.name, decoded.error()));
  return decoded;
}

std::string state_not_managed(std::string_view command);

template <class P>
constexpr bool is_state = std::is_same_v<std::remove_cvref_t<P>, AppState>;
template <class P>
constexpr bool is_app = std::is_same_v<std::remove_cvref_t<P>, AppHandle>;

template <class T>
AnswerJson to_answer(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, std::monostate>) {
    return nullptr;
  } else if constexpr (std::is_same_v<V, AnswerJson>) {
    return std::forward<T>(value);
  } else if constexpr (std::is_same_v<V, Json>) {
    // The two JSON types differ, so the value crosses over as text.
    return AnswerJson::parse(value.dump());
  } else {
    return core::json::write_value(value);
  }
}

template <class E>
std::string error_text(const E& error) {
  if constexpr (std::is_same_v<E, core::AppError>) {
    return error.to_string();
  } else {
    return std::string(error);
  }
}

// A command's own JSON text stays text; every other value becomes a tree.
template <class R>
auto finish(R&& result) {
  using V = typename std::remove_cvref_t<R>::value_type;
  using Out = std::conditional_t<std::is_same_v<V, AnswerText>, Outcome, Answer>;
  // Every return builds Out, because an auto function needs one type on all its paths.
  if (!result) return Out(std::unexpected(error_text(result.error())));
  if constexpr (std::is_void_v<V>) {
    return Out(AnswerJson(nullptr));
  } else if constexpr (std::is_same_v<V, AnswerText>) {
    return Out(std::move(*result));
  } else {
    return Out(to_answer(std::move(*result)));
  }
}

}  // namespace args

// Builds the row of a command whose body is `fn`. Member parameters (all but
// AppState& and AppHandle) take their keys from `keys`, in order.
template <class R, class... P>
Command command(std::string name, std::vector<std::string> keys, R (*fn)(P...),
                Mode mode = Mode::Async) {
  // Counts the parameters that need a key; the trailing 0 covers a function without parameters.
  // For content_show, two optionals and an AppState& give 2, matching "left" and "top".
  constexpr std::size_t members = ((!args::is_state<P> && !args::is_app<P> ? 1 : 0) + ... + 0);
  if (keys.size() != members) {
    // Thrown while the row is being built, so a mismatch shows up before the command can be
    // called.
    throw std::logic_error("command " + name + ": keys do not match its parameters");
  }
  Command row{name, keys, mode, nullptr};
  // Both are captured by value, since the row outlives this call.
  row.run = [fn, keys](const CallContext& call) -> Outcome {
    // One slot for each parameter, empty until decoded, so a type needs no default constructor.
    // The slots of AppState and AppHandle stay empty.
    std::tuple<std::optional<std::remove_cvref_t<P>>...> decoded;
    std::string failure;
    std::size_t key_index = 0;
    // Members first, in order; then the application handle; then the state.
    auto decode_members = [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         using T = std::remove_cvref_t<std::tuple_element_t<I, std::tuple<P...>>>;
         if constexpr (!args::is_state<T> && !args::is_app<T>) {
           // The comma fold runs left to right, which is what pairs the next key with the next
           // member parameter.
           const std::string& key = keys[key_index++];
           // After the first failure the remaining members are not decoded, so the caller hears
           // about the earliest bad argument.
           if (!failure.empty()) return;
           auto value = args::member<T>(call, key);
           if (value) {
             std::get<I>(decoded).emplace(std::move(*value));
           } else {
             failure = std::move(value.error());
           }
         }
       }()),
       ...);
    };
    decode_members(std::index_sequence_for<P...>{});
    if (!failure.empty()) return std::unexpected(failure);
    if constexpr ((args::is_state<P> || ...)) {
      // Compiled in only for functions that take the state. It follows decoding, so a bad argument
      // is reported ahead of a missing state.
      if (!call.state) return std::unexpected(args::state_not_managed(call.name));
    }
    auto invoke = [&]<std::size_t... I>(std::index_sequence<I...>) -> R {
      // Each argument comes from its own small lambda. decltype(auto) keeps references as
      // references: the state is passed on uncopied, and a member is moved out of its slot in
      // decoded, which lives until fn has returned. Arguments may be evaluated in any order, as
      // each touches only its own slot.
      return fn([&]() -> decltype(auto) {
        using T = std::remove_cvref_t<std::tuple_element_t<I, std::tuple<P...>>>;
        if constexpr (args::is_state<T>) {
          return static_cast<AppState&>(*call.state);
        } else if constexpr (args::is_app<T>) {
          return AppHandle(call.app);
        } else {
          return std::move(*std::get<I>(decoded));
        }
      }()...);
    };
    return args::finish(invoke(std::index_sequence_for<P...>{}));
  };
  return row;
}

}  // namespace fennick::lib
