// The on-device model panel over a real model manager and model folder:
// what it shows for the model on disk, and the confirmed deletion.

#include "quill/interface/ultra_mode_details.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "base/manual_scheduler.h"
#include "hearken/scripted_model_set.h"
#include "quill/interface/settings_text.h"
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
  void installModel() {
    hearken::ScriptedModelSet model;
    model.vocabulary[0] = "<unk>";
    model.write(ultraModelFolder(dir.path()));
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
  EXPECT_EQ(panel.statusText()->text(),
            "Ready \u2014 " + formatFileSize(ultraModelSizeOnDisk(dir.path())) + " on this computer");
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

}  // namespace
}  // namespace quill
