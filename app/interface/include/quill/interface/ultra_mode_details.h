#pragma once
// UltraModeDetails: the on-device mode's panel under its row on the Modes
// page. It shows the model manager's state and starts its operations:
// "Download" (with the fixed download size), the progress with "Cancel",
// "Ready — <size on disk> on this computer" with "Delete" (after a
// confirmation), or the failure with "Try again"; then, where smart clean-up
// is switched on but the on-device language model cannot be used, why; and
// two fixed lines about the model. Coming on screen, it reads the model's
// state from disk unless a download runs. Main thread only.

#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>

class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;

namespace platform {
class SettingsStore;
}

namespace quill {

class UltraCleanupService;
class UltraModelManager;

class UltraModeDetails : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::int64_t kDownloadSize = 483'000'000;

  struct Services {
    UltraModelManager* models = nullptr;  // required
    std::filesystem::path modelsDirectory;
    const UltraCleanupService* cleanup = nullptr;
    std::shared_ptr<platform::SettingsStore> settings;
  };

  explicit UltraModeDetails(Services services, QWidget* parent = nullptr);

  // What the state part shows now.
  QPushButton* downloadButton() const { return download_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* retryButton() const { return retry_; }
  QProgressBar* progress() const { return progress_; }
  QLabel* statusText() const { return status_; }
  // The delete confirmation while it is shown; else null.
  QMessageBox* deleteConfirmation() const { return confirmation_; }
  QWidget* smartCleanupLine() const { return cleanupLine_; }

  // "<detail> — <whole percent>%".
  static QString progressText(const std::string& detail, double fraction);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void confirmDelete();

  Services services_;
  QWidget* statePart_ = nullptr;
  QPushButton* download_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* retry_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QMessageBox* confirmation_ = nullptr;
  QWidget* cleanupLine_ = nullptr;
};

}  // namespace quill
