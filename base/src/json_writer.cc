#include "base/json_writer.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace base {

void JsonWriter::appendEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
  }
}

void JsonWriter::appendQuoted(std::string& out, std::string_view text, bool escapeSlashes) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = text::utf8SequenceLength(text, i);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    if (c == '/') {
      out += escapeSlashes ? "\\/" : "/";
    } else if (c < 0x20 || c == '"' || c == '\\') {
      appendEscape(out, c);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

std::string JsonWriter::formatDouble(double number) {
  if (!std::isfinite(number)) return "null";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));  // e.g. "-1.512e+03"
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + ePos + (sci[ePos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

  if (exponent >= -5 && exponent <= 15) {
    if (exponent < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      auto whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, whole);
        out += '.';
        out += digits.substr(whole);
      }
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += exponent < 0 ? "e-" : "e+";
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return out;
}

void JsonWriter::beforeValue() {
  if (stack_.empty()) {
    if (rootWritten_) throw std::logic_error("JsonWriter: a second top-level value");
    rootWritten_ = true;
    return;
  }
  if (stack_.back() == Frame::object) {
    if (!keyPending_) throw std::logic_error("JsonWriter: a value where a key is due");
    keyPending_ = false;
    return;
  }
  if (needComma_) out_ += ',';
}

JsonWriter& JsonWriter::key(std::string_view name) {
  if (stack_.empty() || stack_.back() != Frame::object || keyPending_) {
    throw std::logic_error("JsonWriter: a key outside an object or after another key");
  }
  if (needComma_) out_ += ',';
  appendQuoted(out_, name, options_.escapeSlashes);
  out_ += ':';
  keyPending_ = true;
  return *this;
}

JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  out_ += '{';
  stack_.push_back(Frame::object);
  needComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  stack_.push_back(Frame::array);
  needComma_ = false;
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  if (stack_.empty() || stack_.back() != Frame::object || keyPending_) {
    throw std::logic_error("JsonWriter: endObject without a matching beginObject");
  }
  stack_.pop_back();
  out_ += '}';
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  if (stack_.empty() || stack_.back() != Frame::array) {
    throw std::logic_error("JsonWriter: endArray without a matching beginArray");
  }
  stack_.pop_back();
  out_ += ']';
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  beforeValue();
  out_ += json;
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  beforeValue();
  appendQuoted(out_, text, options_.escapeSlashes);
  needComma_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) { return raw(flag ? "true" : "false"); }
JsonWriter& JsonWriter::integer(std::int64_t number) { return raw(std::to_string(number)); }
JsonWriter& JsonWriter::unsignedInteger(std::uint64_t number) { return raw(std::to_string(number)); }
JsonWriter& JsonWriter::value(double number) { return raw(formatDouble(number)); }
JsonWriter& JsonWriter::null() { return raw("null"); }

JsonWriter& JsonWriter::value(const nlohmann::json& json) {
  using Type = nlohmann::json::value_t;
  switch (json.type()) {
    case Type::boolean: return value(json.get<bool>());
    case Type::number_integer: return value(json.get<std::int64_t>());
    case Type::number_unsigned: return value(json.get<std::uint64_t>());
    case Type::number_float: return value(json.get<double>());
    case Type::string: return value(json.get_ref<const std::string&>());
    case Type::array:
      beginArray();
      for (const auto& element : json) value(element);
      return endArray();
    case Type::object:
      beginObject();
      for (const auto& [name, member] : json.items()) {
        key(name);
        value(member);
      }
      return endObject();
    case Type::null:
    case Type::discarded:
    case Type::binary:
      break;
  }
  return null();
}

bool JsonWriter::complete() const { return rootWritten_ && stack_.empty(); }

std::string JsonWriter::take() {
  std::string text = std::move(out_);
  out_.clear();
  stack_.clear();
  needComma_ = keyPending_ = rootWritten_ = false;
  return text;
}

}  // namespace base
