#include "platform/sim/clipboard.h"

#include "platform/sim/desktop.h"

namespace platform::sim {

namespace {

PasteboardContents plainText(std::string_view text) {
  return PasteboardContents{{{std::string(kPlainTextType), std::string(text)}}};
}

}  // namespace

void Clipboard::replace(PasteboardContents contents) {
  contents_ = std::move(contents);
  ++changeCount_;
}

void Clipboard::setText(std::string_view text) {
  std::lock_guard lock(mutex_);
  replace(plainText(text));
}

void Clipboard::setContents(PasteboardContents contents) {
  std::lock_guard lock(mutex_);
  replace(std::move(contents));
}

void Clipboard::replaceWritesWith(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  replacement_ = std::move(text);
}

void Clipboard::refuseWrites(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseWrites_ = refuse;
  if (!refuse) localCopy_.reset();
}

std::optional<std::string> Clipboard::textForProduct() const {
  {
    std::lock_guard lock(mutex_);
    if (localCopy_) return localCopy_;
  }
  return text();
}

void Clipboard::copyWrite(std::string_view text) { setText(text); }

std::optional<std::string> Clipboard::text() const {
  std::lock_guard lock(mutex_);
  for (const auto& [type, bytes] : contents_.formats) {
    if (type == kPlainTextType || type == "text/plain") return bytes;
  }
  return std::nullopt;
}

PasteboardContents Clipboard::contents() const {
  std::lock_guard lock(mutex_);
  return contents_;
}

std::int64_t Clipboard::changeCount() const {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

std::vector<std::string> Clipboard::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

bool Clipboard::textWritten(std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    if (refuseWrites_) {
      writes_.emplace_back(text);
      localCopy_ = std::string(text);
      return true;
    }
    localCopy_.reset();
  }
  bool failing = desktop_.failure(operation::writePasteboard).has_value();
  {
    std::lock_guard lock(mutex_);
    // The pasteboard was cleared before the write that failed.
    replace(failing ? PasteboardContents{} : plainText(text));
    if (!failing) {
      writes_.emplace_back(text);
      if (replacement_) replace(plainText(*replacement_));
    }
  }
  if (!failing) desktop_.recordAction("pasteboard write");
  return !failing;
}

void Clipboard::cleared() {
  {
    std::lock_guard lock(mutex_);
    replace({});
  }
  desktop_.recordAction("pasteboard clear");
}

bool Clipboard::contentsRestored(const PasteboardContents& contents) {
  if (desktop_.failure(operation::writePasteboard)) return false;
  {
    std::lock_guard lock(mutex_);
    replace(contents);
  }
  desktop_.recordAction("pasteboard restore");
  return true;
}

}  // namespace platform::sim
