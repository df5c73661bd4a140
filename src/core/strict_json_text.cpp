#include "core/strict_json_text.hpp"

#include <charconv>

namespace fennick::core::json {

namespace {

// The writer's output is appended to `out` by the library's serializer.
nlohmann::detail::output_adapter_t<char> into(std::string& out) {
  return nlohmann::detail::output_adapter<char>(out);
}

// Printable ASCII other than the quote and the backslash is written as it is;
// anything else goes through the library's escaping.
bool plain(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') return false;
  }
  return true;
}

template <class N>
void append_number(std::string& out, N value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

}  // namespace

TextWriter::TextWriter()
    : scratch_(std::string()), serializer_(into(out_), ' ', nlohmann::json::error_handler_t::replace) {}

void TextWriter::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (first_.back()) {
    first_.back() = false;
  } else {
    out_ += ',';
  }
}

void TextWriter::open(char bracket) {
  separate();
  out_ += bracket;
  first_.push_back(true);
}

void TextWriter::close(char bracket) {
  first_.pop_back();
  out_ += bracket;
}

void TextWriter::key(std::string_view name) {
  string(name);
  out_ += ':';
  after_key_ = true;
}

void TextWriter::string(std::string_view text) {
  separate();
  // Most names and paths are plain: they skip the copy into the library's value.
  if (plain(text)) {
    out_ += '"';
    out_ += text;
    out_ += '"';
    return;
  }
  scratch_.get_ref<std::string&>().assign(text);
  serializer_.dump(scratch_, false, false, 0);
}

void TextWriter::number(std::uint64_t value) {
  separate();
  append_number(out_, value);
}

void TextWriter::number(std::int64_t value) {
  separate();
  append_number(out_, value);
}

void TextWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

std::string TextWriter::take() {
  first_.clear();
  after_key_ = false;
  std::string text = std::move(out_);
  out_.clear();
  return text;
}

}  // namespace fennick::core::json
