#pragma once
// ModesPage: the modes the user can choose, one ModeRow each with a divider
// between them; a click on a row selects its mode (again, when it already
// is). The row of the on-device mode, when it is listed, is followed by its
// panel (UltraModeDetails). Follows the state's selected mode. Main thread.

#include <QWidget>
#include <vector>

#include "quill/interface/settings_services.h"

class QVBoxLayout;

namespace quill {

class AppState;
class ModeRow;
class UltraModeDetails;

class ModesPage : public QWidget {
  Q_OBJECT

 public:
  ModesPage(AppState& state, const SettingsServices& services, QWidget* parent = nullptr);

  const std::vector<ModeRow*>& rows() const { return rows_; }
  // Null unless the on-device mode is listed (and its manager given).
  UltraModeDetails* ultraDetails() const { return ultra_; }

 private:
  void rebuild();

  AppState& state_;
  SettingsServices services_;
  QVBoxLayout* list_ = nullptr;
  std::vector<ModeRow*> rows_;
  UltraModeDetails* ultra_ = nullptr;
};

}  // namespace quill
