#pragma once
// Pasteboard: the desktop's clipboard. The real one belongs to the
// application's toolkit, so the application provides it (app/); the
// simulated desktop has its own. Called on the main thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The MIME type of plain text.
inline constexpr std::string_view kPlainTextType = "text/plain;charset=utf-8";

// Everything the pasteboard holds: each offered format (MIME type) with its
// bytes, in the order the owner offered them. Empty when the pasteboard is
// empty.
struct PasteboardContents {
  std::vector<std::pair<std::string, std::string>> formats;
  bool empty() const { return formats.empty(); }
  bool operator==(const PasteboardContents&) const = default;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // The plain-text string; absent when the pasteboard holds no text.
  virtual std::optional<std::string> text() const = 0;
  // Clears the pasteboard and puts `text` on it as plain text. False when the
  // write failed (the pasteboard may then be empty).
  virtual bool setText(std::string_view text) = 0;
  virtual void clear() = 0;

  // A snapshot of every format, and its restoration.
  virtual PasteboardContents contents() const = 0;
  virtual bool setContents(const PasteboardContents& contents) = 0;

  // Grows with every change of the contents, by this process or another.
  virtual std::int64_t changeCount() const = 0;
};

}  // namespace platform
