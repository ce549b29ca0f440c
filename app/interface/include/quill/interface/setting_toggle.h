#pragma once
// SettingToggle: a switch of a settings page with its caption 6 px below:
// a check box in the large size, with the hover highlight (radius 6), and
// the caption in the caption font and secondary colour. The page binds it:
// toggled() reports the user's change, setChecked() shows the state's value
// without reporting it back.

#include <QWidget>

class QCheckBox;
class QLabel;

namespace quill {

class SettingToggle : public QWidget {
  Q_OBJECT

 public:
  SettingToggle(const QString& title, const QString& caption, QWidget* parent = nullptr);

  void setChecked(bool checked);
  bool isChecked() const;
  QCheckBox* checkBox() const { return checkBox_; }
  QLabel* caption() const { return caption_; }

 signals:
  void toggled(bool checked);

 private:
  QCheckBox* checkBox_ = nullptr;
  QLabel* caption_ = nullptr;
};

}  // namespace quill
