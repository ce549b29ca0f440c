#pragma once
// SectionHeader: the header row of a settings section: a coloured symbol and
// a semibold title, then, optionally, trailing items pushed to the end.

#include <QWidget>
#include <string_view>

class QHBoxLayout;
class QLabel;

namespace quill {

enum class Accent;

class SectionHeader : public QWidget {
  Q_OBJECT

 public:
  SectionHeader(std::string_view symbol, Accent accent, const QString& title, QWidget* parent = nullptr);

  // Adds `widget` at the trailing end, after a flexible space.
  void addTrailing(QWidget* widget);
  QLabel* titleLabel() const { return title_; }

 private:
  QHBoxLayout* layout_ = nullptr;
  QLabel* title_ = nullptr;
  bool stretched_ = false;
};

}  // namespace quill
