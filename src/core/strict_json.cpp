/*
 * Reads JSON text into a Value tree and words values for error texts. parse lets scan_json_text
 * refuse a text first, then has nlohmann's SAX parser drive a TreeBuilder, whose handlers hang
 * each value under the innermost open container. Building the tree from events keeps repeated
 * keys, which read_object must see to refuse them. Failures come back as text, and describe
 * supplies the value's part of the type and range errors.
 */
#include "core/strict_json.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace fennick::core::json {
namespace {

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Value root;
  std::string error;

  bool null() override { return add(Value{}); }
  bool boolean(bool b) override {
    Value v;
    v.kind = Value::Kind::Bool;
    v.boolean = b;
    return add(std::move(v));
  }
  // The library reports a number here only when it is written with a minus sign; other integers go
  // to number_unsigned, and those beyond 64 bits arrive as floats.
  bool number_integer(number_integer_t n) override {
    Value v;
    v.kind = Value::Kind::Int;
    v.int_value = n;
    return add(std::move(v));
  }
  bool number_unsigned(number_unsigned_t n) override {
    Value v;
    v.kind = Value::Kind::Uint;
    v.uint_value = n;
    return add(std::move(v));
  }
  bool number_float(number_float_t f, const string_t& raw) override {
    Value v;
    v.kind = Value::Kind::Float;
    v.float_value = f;
    v.string = raw;
    return add(std::move(v));
  }
  bool string(string_t& s) override {
    Value v;
    v.kind = Value::Kind::String;
    v.string = std::move(s);
    return add(std::move(v));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Value::Kind::Object); }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // This test must come first: "unexpected end of input" also contains "expected end of input",
    // so in the other order a cut-off text would be reported as trailing characters.
    if (what.find("unexpected end of input") != std::string::npos) {
      error = "EOF while parsing a value";
    } else if (what.find("expected end of input") != std::string::npos) {
      error = "trailing characters";
    } else {
      // Drop the library's "[json.exception.parse_error.101] " tag.
      auto pos = what.find("] ");
      error = pos == std::string::npos ? what : what.substr(pos + 2);
    }
    return false;
  }

 private:
  // Open containers, outermost first, as pointers into the tree. They stay valid because a
  // container's vector grows only while it is on top, when none of its elements is open.
  std::vector<Value*> stack_;
  std::string pending_key_;
  bool have_root_ = false;

  Value* place(Value&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      have_root_ = true;
      return &root;
    }
    Value* parent = stack_.back();
    if (parent->kind == Value::Kind::Array) {
      parent->items.push_back(std::move(v));
      return &parent->items.back();
    }
    // The key is used up here, before a nested object opens, so that object's own keys can pass
    // through the same field.
    parent->members.emplace_back(std::move(pending_key_), std::move(v));
    return &parent->members.back().second;
  }
  bool add(Value&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Value::Kind kind) {
    // Checked before the push, so kMaxDepth nested containers pass and one more stops the parse.
    if (stack_.size() >= kMaxDepth) {
      error = "recursion limit exceeded";
      return false;
    }
    Value v;
    v.kind = kind;
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
};

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) {
  // A tree costs far more than its text: counted first, an answer of many
  // small values is refused before anything is built.
  if (auto refused = scan_json_text(text)) return std::unexpected(std::move(*refused));
  TreeBuilder builder;
  // The last argument makes the parser refuse anything but white space after the value.
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                      nlohmann::json::input_format_t::json, true);
  if (!ok) {
    return std::unexpected(builder.error.empty() ? std::string("malformed JSON") : builder.error);
  }
  return std::move(builder.root);
}

namespace {

bool is_lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Where character `n` of UTF-8 text starts, in bytes.
std::size_t offset_of_char(std::string_view text, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_lead_byte(text[i]) && seen++ == n) return i;
  }
  return text.size();
}

// An error text names a value, never repeats a long one whole: its start and
// end stay, so a person still sees which value it was.
std::string shown(std::string_view text) {
  constexpr std::size_t kEndChars = 32;
  const auto chars = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_lead_byte));
  // With 64 characters the text stays whole; with 65 it keeps characters 0 to 31 and 33 to 64.
  // Cuts fall on character starts, so no UTF-8 sequence is split.
  if (chars <= 2 * kEndChars) return std::string(text);
  return std::string(text.substr(0, offset_of_char(text, kEndChars))) + "…" +
         std::string(text.substr(offset_of_char(text, chars - kEndChars)));
}

}  // namespace

std::string describe(const Value& v) {
  using K = Value::Kind;
  switch (v.kind) {
    case K::Null: return "null";
    case K::Bool: return fmt::format("boolean `{}`", v.boolean);
    case K::Int: return fmt::format("integer `{}`", v.int_value);
    case K::Uint: return fmt::format("integer `{}`", v.uint_value);
    // The raw text is shown, so 300.0 is not shortened to 300.
    case K::Float: return fmt::format("floating point `{}`", shown(v.string));
    case K::String: return fmt::format("string \"{}\"", shown(v.string));
    case K::Array: return "sequence";
    case K::Object: return "map";
  }
  return "value";
}

}  // namespace fennick::core::json
