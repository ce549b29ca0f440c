#pragma once
// Clipboard: the simulated desktop's pasteboard. The test sets what it holds
// (as another application would) and reads back what the product wrote.
//
// Part of Desktop (Desktop::clipboard()); thread-safe.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pasteboard.h"

namespace platform::sim {

class Desktop;

class Clipboard {
 public:
  explicit Clipboard(Desktop& desktop) : desktop_(desktop) {}

  // --- Other applications.
  // Another application puts plain text, or any formats, on the pasteboard.
  void setText(std::string_view text);
  void setContents(PasteboardContents contents);
  // Until cleared with nullopt, another application (a clipboard manager)
  // replaces every text the product writes with `text` right away, so a
  // read-back finds something else.
  void replaceWritesWith(std::optional<std::string> text);
  // While on, the product's writes never take: the other application keeps
  // the pasteboard (and a paste gives its text), while the product reads
  // back its own copy of what it wrote, as a toolkit that keeps a local copy
  // of a selection it failed to take does.
  void refuseWrites(bool refuse);
  // What the product reads as the plain text: its own copy of a write that
  // did not take, else text().
  std::optional<std::string> textForProduct() const;
  // An application's copy command put `text` there (see Keyboard).
  void copyWrite(std::string_view text);

  // --- State and what the product did.
  std::optional<std::string> text() const;
  PasteboardContents contents() const;
  std::int64_t changeCount() const;
  // Every text the product wrote with Pasteboard::setText, in order.
  std::vector<std::string> writes() const;

  // --- Entry points of the simulated service.
  bool textWritten(std::string_view text);
  void cleared();
  bool contentsRestored(const PasteboardContents& contents);

 private:
  void replace(PasteboardContents contents);  // with the lock held
  Desktop& desktop_;
  mutable std::mutex mutex_;
  PasteboardContents contents_;
  std::int64_t changeCount_ = 0;
  std::optional<std::string> replacement_;
  bool refuseWrites_ = false;
  std::optional<std::string> localCopy_;
  std::vector<std::string> writes_;
};

}  // namespace platform::sim
