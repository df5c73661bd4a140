// Reading a record argument from the interface either as an object (keys
// matched exactly, others ignored) or as an array of exactly its fields in
// declaration order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "core/strict_json.hpp"

namespace fennick::ingest {

template <core::json::Record R>
std::expected<R, std::string> read_record_or_tuple(const core::json::Value& value, std::string_view expected) {
  using K = core::json::Value::Kind;
  constexpr auto& fields = core::json::RecordFields<R>::fields;
  constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(fields)>>;
  if (value.kind == K::Object) return core::json::read_object<R>(value);
  if (value.kind != K::Array) {
    return std::unexpected("invalid type: " + core::json::describe(value) + ", expected " + std::string(expected));
  }
  if (value.items.size() != n) {
    return std::unexpected("invalid length " + std::to_string(value.items.size()) + ", expected " +
                           std::string(expected) + " with " + std::to_string(n) + " elements");
  }
  // The array's values under the record's keys, in order.
  core::json::Value object;
  object.kind = K::Object;
  std::size_t i = 0;
  std::apply([&](const auto&... f) { (object.members.emplace_back(std::string(f.key), value.items[i++]), ...); },
             fields);
  return core::json::read_object<R>(object);
}

}  // namespace fennick::ingest
