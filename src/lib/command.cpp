/*
 * Supplies the wording and the tree conversion behind argument decoding. When a value has the
 * wrong type, describe says what came in, and that text travels up until invalid_args wraps it
 * with the key and the command. Record arguments take another route: to_strict copies the value
 * into the strict reader's tree, which read_object then decodes.
 */
#include "lib/command.hpp"

namespace fennick::lib::args {

std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string: return fmt::format("string \"{}\"", v.get<std::string>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// Calls itself for each nested array or object, so stack use follows the depth of the input. The
// caller must have had the value accepted by check_tree first, as decode does.
core::json::Value to_strict(const Json& v) {
  using K = core::json::Value::Kind;
  core::json::Value out;
  switch (v.type()) {
    // Null adds nothing: the Value stays as default constructed.
    case Json::value_t::null: break;
    case Json::value_t::boolean: out.kind = K::Bool; out.boolean = v.get<bool>(); break;
    case Json::value_t::number_integer: out.kind = K::Int; out.int_value = v.get<std::int64_t>(); break;
    case Json::value_t::number_unsigned: out.kind = K::Uint; out.uint_value = v.get<std::uint64_t>(); break;
    case Json::value_t::number_float:
      out.kind = K::Float;
      out.float_value = v.get<double>();
      // A float carries its JSON text beside the double, so 1.5 gives both 1.5 and "1.5".
      out.string = v.dump();
      break;
    case Json::value_t::string: out.kind = K::String; out.string = v.get<std::string>(); break;
    case Json::value_t::array:
      out.kind = K::Array;
      for (const auto& item : v) out.items.push_back(to_strict(item));
      break;
    case Json::value_t::object:
      out.kind = K::Object;
      for (const auto& [key, item] : v.items()) out.members.emplace_back(key, to_strict(item));
      break;
    default: break;
  }
  return out;
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

std::string state_not_managed(std::string_view command) {
  return fmt::format(
      "state not managed for field `state` on command `{}`: the application state is not "
      "registered yet",
      command);
}

}  // namespace fennick::lib::args
