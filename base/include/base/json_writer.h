#pragma once
// JsonWriter: writes compact JSON text token by token, for formats whose
// member order and number layout are fixed. Members appear in the order
// written; nothing is sorted or reformatted.
//
// Output rules:
// - no white space between tokens;
// - integers in plain decimal;
// - doubles in the shortest form that reads back to the same value (see
//   formatDouble); NaN and infinities as null;
// - strings: '"' and '\' escaped with a backslash, \b \f \n \r \t as their
//   short escapes, other characters below U+0020 as \u00XX (lower-case hex),
//   "/" as "\/" only when Options::escapeSlashes is set, everything else as
//   UTF-8 bytes (invalid UTF-8 is replaced by U+FFFD).
//
// Misuse (a value where a key is due, unbalanced ends) is a programming
// error and throws std::logic_error. Not thread-safe.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace base {

class JsonWriter {
 public:
  struct Options {
    bool escapeSlashes = false;
  };

  JsonWriter() = default;
  explicit JsonWriter(Options options) : options_(options) {}

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(bool flag);
  template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
  JsonWriter& value(T number) {
    if constexpr (std::is_signed_v<T>) {
      return integer(static_cast<std::int64_t>(number));
    } else {
      return unsignedInteger(static_cast<std::uint64_t>(number));
    }
  }
  JsonWriter& value(double number);
  JsonWriter& null();
  // A whole nlohmann value, written by the rules above; objects in the
  // value's own member order (ascending keys for nlohmann::json).
  JsonWriter& value(const nlohmann::json& json);
  // Already-encoded JSON text, inserted as one value without checks.
  JsonWriter& raw(std::string_view json);

  // Shorthand for key(name).value(v).
  template <class T>
  JsonWriter& member(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  // The text so far; complete once every begin has its end.
  const std::string& str() const { return out_; }
  std::string take();
  bool complete() const;

  // Shortest round-trip text of a finite double: with d.ddd×10^e as its
  // scientific form, plain notation when -5 <= e <= 15 (whole values get
  // ".0": 1512.0, 0.25, 0.0003), otherwise scientific with an explicit
  // exponent sign (1e+16, 1.5e-7). NaN and infinities give "null".
  static std::string formatDouble(double number);
  // Appends `text` as a quoted, escaped JSON string.
  static void appendQuoted(std::string& out, std::string_view text, bool escapeSlashes = false);
  // Appends the escape of a quote, a backslash or a control character
  // (below 0x20): the short form where JSON has one, else \u00XX.
  static void appendEscape(std::string& out, unsigned char c);

 private:
  enum class Frame { object, array };
  JsonWriter& integer(std::int64_t number);
  JsonWriter& unsignedInteger(std::uint64_t number);
  void beforeValue();
  void beforeKey();

  Options options_;
  std::string out_;
  std::vector<Frame> stack_;
  bool needComma_ = false;
  bool keyPending_ = false;
  bool rootWritten_ = false;
};

}  // namespace base
