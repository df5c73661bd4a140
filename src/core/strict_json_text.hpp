// Writes JSON text straight from a program's own rows, for answers too long to
// be worth building as a tree first: the same text nlohmann's writer gives
// for the same values (compact, UTF-8 kept, a byte that is not UTF-8 replaced).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace fennick::core::json {

class TextWriter {
 public:
  TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The next member's key; its value follows.
  void key(std::string_view name);

  void string(std::string_view text);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  void boolean(bool value);

  // A member in one call.
  template <class T>
  void member(std::string_view name, const T& value) {
    key(name);
    write(value);
  }

  // The text so far; the writer is left empty.
  std::string take();

 private:
  void open(char bracket);
  void close(char bracket);
  void separate();
  void write(std::string_view text) { string(text); }
  void write(const std::string& text) { string(text); }
  void write(std::uint64_t value) { number(value); }
  void write(std::int64_t value) { number(value); }
  void write(bool value) { boolean(value); }

  std::string out_;
  // Whether the open object or array still awaits its first element.
  std::vector<bool> first_;
  bool after_key_ = false;
  // One string value reused for every text written, so that the library's
  // own escaping runs without a tree node made per value.
  nlohmann::json scratch_;
  nlohmann::detail::serializer<nlohmann::json> serializer_;
};

}  // namespace fennick::core::json
