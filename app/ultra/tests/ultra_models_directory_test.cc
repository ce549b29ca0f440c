// The models directory's folder operations on real folders: what its size on
// disk counts, and what deleting it removes or reports.

#include "quill/ultra/ultra_models_directory.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "testing/temp_dir.h"

namespace quill {
namespace {

namespace fs = std::filesystem;

TEST(UltraModelsDirectoryTest, SizeOnDiskAndDeletion) {
  struct Case {
    const char* name;
    // Lays out the case's folder and answers the models directory.
    std::function<fs::path(const qmtest::TempDir&)> layOut;
    std::int64_t size;
    // The deletion's error; none: it succeeds and nothing is left.
    std::optional<std::string> deleteError;
  };
  const std::vector<Case> cases{
      {"missing", [](const qmtest::TempDir& dir) { return dir / "Models"; }, 0, std::nullopt},
      {"nested folders count, hidden files and folders do not",
       [](const qmtest::TempDir& dir) {
         dir.write("Models/parakeet-tdt-0.6b-v3/parakeet_vocab.json", std::string(1000, 'v'));
         dir.write("Models/parakeet-tdt-0.6b-v3/Encoder.mlmodelc/weights/weight.bin", std::string(25000, 'w'));
         dir.write("Models/download-tmp/part", std::string(300, 'p'));
         dir.write("Models/.lock", std::string(7, 'l'));
         dir.write("Models/parakeet-tdt-0.6b-v3/.partial", std::string(60, 'h'));
         dir.write("Models/.cache/nested/blob", std::string(40000, 'c'));
         return dir / "Models";
       },
       26300, std::nullopt},
      // A status that cannot be read is no proof that nothing is there.
      {"beneath a file",
       [](const qmtest::TempDir& dir) { return dir.write("file", "x") / "Models"; }, 0, "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qmtest::TempDir dir;
    const fs::path models = c.layOut(dir);
    EXPECT_EQ(ultraModelSizeOnDisk(models), c.size);
    const base::Status deleted = deleteUltraModels(models);
    if (c.deleteError) {
      ASSERT_FALSE(deleted.ok());
      EXPECT_EQ(deleted.error().message, *c.deleteError);
    } else {
      EXPECT_TRUE(deleted.ok()) << deleted.error().message;
      std::error_code error;
      EXPECT_FALSE(fs::exists(fs::symlink_status(models, error)));
      EXPECT_TRUE(fs::exists(dir.path()));  // only the models directory goes
    }
  }
}

}  // namespace
}  // namespace quill
