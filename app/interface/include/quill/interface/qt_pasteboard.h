#pragma once
// QtPasteboard: the desktop's clipboard through the application's toolkit.
// Main thread only; needs the QApplication.

#include <QObject>
#include <cstdint>

#include "platform/pasteboard.h"

namespace quill {

class QtPasteboard final : public QObject, public platform::Pasteboard {
  Q_OBJECT

 public:
  explicit QtPasteboard(QObject* parent = nullptr);

  std::optional<std::string> text() const override;
  bool setText(std::string_view text) override;
  void clear() override;
  platform::PasteboardContents contents() const override;
  bool setContents(const platform::PasteboardContents& contents) override;
  std::int64_t changeCount() const override { return changeCount_; }

 private:
  std::int64_t changeCount_ = 0;
};

}  // namespace quill
