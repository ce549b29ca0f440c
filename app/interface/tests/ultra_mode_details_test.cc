// The on-device model panel over a real model manager and model folder:
// what it shows for the model on disk, a failed download, and the confirmed
// deletion.

#include "quill/interface/ultra_mode_details.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "base/http_client.h"
#include "base/manual_scheduler.h"
#include "hearken/model_hub.h"
#include "platform/model_runtime.h"
#include "quill/ultra/local_transcription_service.h"
#include "quill/ultra/ultra_model_manager.h"
#include "quill/ultra/ultra_models_directory.h"
#include "testing/temp_dir.h"

namespace quill {
namespace {

QPushButton* button(QMessageBox* box, const QString& text) {
  for (QAbstractButton* candidate : box->buttons()) {
    if (candidate->text() == text) return qobject_cast<QPushButton*>(candidate);
  }
  return nullptr;
}

class UltraModeDetailsTest : public ::testing::Test {
 protected:
  // Every file the recognizer needs, of known sizes: 1.7 MB in all.
  void installModel() {
    const std::string folder = "parakeet-tdt-0.6b-v3/";
    for (const char* model : {"Preprocessor", "Encoder", "Decoder", "JointDecisionv3"}) {
      dir.write(folder + model + ".mlmodelc/weights/weight.bin", std::string(400'000, 'w'));
    }
    dir.write(folder + "parakeet_vocab.json", std::string(100'000, 'v'));
    ASSERT_TRUE(ultraModelIsInstalled(dir.path()));
  }

  qmtest::TempDir dir;
  base::ManualScheduler scheduler;
};

TEST_F(UltraModeDetailsTest, ShowsTheModelOnDiskAndDeletesItOnlyAfterConfirmation) {
  UltraModelManager models({.modelsDirectory = dir.path(), .mainQueue = &scheduler});
  UltraModeDetails panel({.models = &models, .modelsDirectory = dir.path()});
  panel.show();
  ASSERT_NE(panel.downloadButton(), nullptr);
  EXPECT_EQ(panel.statusText()->text(), "One-time 483 MB download");

  // A model that arrived meanwhile shows when the panel comes on screen.
  installModel();
  panel.hide();
  panel.show();
  ASSERT_NE(panel.deleteButton(), nullptr);
  EXPECT_EQ(panel.statusText()->text().toStdString(), "Ready \u2014 1.7 MB on this computer");
  EXPECT_EQ(panel.smartCleanupLine(), nullptr);

  // Cancel keeps it ...
  panel.deleteButton()->click();
  QMessageBox* confirmation = panel.deleteConfirmation();
  ASSERT_NE(confirmation, nullptr);
  EXPECT_EQ(confirmation->text(), "Delete the Ultra speech model?");
  EXPECT_EQ(confirmation->informativeText(),
            "This frees 483 MB. You can download it again at any time, and your other modes are unaffected.");
  button(confirmation, "Cancel")->click();
  EXPECT_EQ(panel.deleteConfirmation(), nullptr);
  EXPECT_TRUE(ultraModelIsInstalled(dir.path()));
  ASSERT_NE(panel.deleteButton(), nullptr);

  // ... Delete removes it.
  panel.deleteButton()->click();
  ASSERT_NE(panel.deleteConfirmation(), nullptr);
  button(panel.deleteConfirmation(), "Delete")->click();
  EXPECT_FALSE(std::filesystem::exists(ultraModelFolder(dir.path())));
  EXPECT_NE(panel.downloadButton(), nullptr);
  EXPECT_EQ(models.state(), UltraModelManager::State::notDownloaded());
}

// On a computer whose model runtime can load no model, Download fails at
// once: the panel draws the failure's message under its warning, with "Try
// again" below it, until it comes on screen again.
TEST_F(UltraModeDetailsTest, DrawsAFailedDownloadWithItsMessageAndTryAgain) {
  LocalTranscriptionService transcription({dir.path(),
                                           std::make_shared<hearken::ModelHub>(hearken::HubServices(
                                               std::make_shared<base::HttpClient>(),
                                               std::make_shared<base::ManualScheduler>(), nullptr,
                                               platform::makeUnavailableModelRuntime(), hearken::fixedEnvironment({}))),
                                           {}});
  UltraModelManager models({.modelsDirectory = dir.path(), .transcription = &transcription, .mainQueue = &scheduler});
  UltraModeDetails panel({.models = &models, .modelsDirectory = dir.path()});
  panel.resize(420, 200);
  panel.show();
  const QString message = QString::fromUtf8(UltraModelManager::kModelsNotAvailable.data(),
                                            static_cast<int>(UltraModelManager::kModelsNotAvailable.size()));
  // Drawn as the user sees it: the earlier look gone, the new one laid out.
  auto drawn = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    ASSERT_FALSE(panel.grab().isNull());
    EXPECT_EQ(panel.downloadButton(), nullptr);
    ASSERT_NE(panel.retryButton(), nullptr);
    EXPECT_EQ(panel.retryButton()->text(), "Try again");
    EXPECT_EQ(panel.statusText()->text(), message);
    for (QWidget* part : {static_cast<QWidget*>(panel.statusText()), static_cast<QWidget*>(panel.retryButton())}) {
      EXPECT_TRUE(part->isVisible());
      EXPECT_TRUE(panel.rect().contains(QRect(part->mapTo(&panel, QPoint(0, 0)), part->size())));
    }
    EXPECT_LT(panel.statusText()->mapTo(&panel, QPoint(0, 0)).y(), panel.retryButton()->mapTo(&panel, QPoint(0, 0)).y());
    // Nothing of the not-downloaded look is left on screen.
    for (QLabel* label : panel.findChildren<QLabel*>()) {
      EXPECT_FALSE(label->isVisible() && label->text().startsWith("One-time")) << label->text().toStdString();
    }
  };
  ASSERT_NE(panel.downloadButton(), nullptr);
  panel.downloadButton()->click();
  EXPECT_EQ(models.state(), UltraModelManager::State::failed(std::string(UltraModelManager::kModelsNotAvailable)));
  drawn();

  // Try again fails the same way.
  panel.retryButton()->click();
  drawn();

  // Coming on screen again reads the disk: nothing there to download again.
  panel.hide();
  panel.show();
  EXPECT_NE(panel.downloadButton(), nullptr);
  EXPECT_EQ(panel.retryButton(), nullptr);
}

}  // namespace
}  // namespace quill
