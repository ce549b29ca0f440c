#include "quill/interface/qt_alerts.h"

#include <QMessageBox>
#include <QPushButton>

namespace quill {

int QtAlerts::runModal(const platform::AlertRequest& request) {
  QMessageBox box;
  box.setWindowTitle(QStringLiteral("Quillmate"));
  // Messages carry outside text (server replies, errors): never markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(request.title));
  box.setInformativeText(QString::fromStdString(request.message));
  switch (request.style) {
    case platform::AlertStyle::informational: box.setIcon(QMessageBox::Information); break;
    case platform::AlertStyle::warning: box.setIcon(QMessageBox::Warning); break;
    case platform::AlertStyle::critical: box.setIcon(QMessageBox::Critical); break;
  }
  std::vector<std::string> titles = request.buttons;
  if (titles.empty()) titles.push_back("OK");
  std::vector<QPushButton*> buttons;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const bool last = i + 1 == titles.size();
    auto role = last && titles.size() > 1 ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
    buttons.push_back(box.addButton(QString::fromStdString(titles[i]), role));
  }
  box.setDefaultButton(buttons[std::min(request.defaultButton, buttons.size() - 1)]);
  // Escape and closing the alert answer with the last button, never with
  // the first one's action.
  box.setEscapeButton(buttons.back());
  box.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
  }
  return static_cast<int>(buttons.size() - 1);
}

}  // namespace quill
