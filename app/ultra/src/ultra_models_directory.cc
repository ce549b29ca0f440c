#include "quill/ultra/ultra_models_directory.h"

#include "hearken/asr_models.h"
#include "hearken/ml_model_configuration_utils.h"

namespace fs = std::filesystem;

namespace quill {

fs::path ultraModelsDirectory(const hearken::Environment& environment) {
  return hearken::MLModelConfigurationUtils::applicationSupportDirectory(environment) / "Quillmate" / "Models";
}

fs::path ultraModelFolder(const fs::path& modelsDirectory) { return modelsDirectory / kUltraModelFolderName; }

bool ultraModelIsInstalled(const fs::path& modelsDirectory) {
  return hearken::AsrModels::modelsExist(ultraModelFolder(modelsDirectory));
}

std::int64_t ultraModelSizeOnDisk(const fs::path& modelsDirectory) {
  std::error_code error;
  fs::recursive_directory_iterator it(modelsDirectory, fs::directory_options::skip_permission_denied, error);
  if (error) return 0;
  std::int64_t total = 0;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (!name.empty() && name.front() == '.') {
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink(error) || !it->is_regular_file(error)) continue;
    const auto size = it->file_size(error);
    if (!error) total += static_cast<std::int64_t>(size);
  }
  return total;
}

base::Status deleteUltraModels(const fs::path& modelsDirectory) {
  std::error_code error;
  // Only a path that names nothing is nothing to remove; a status that
  // cannot be read (a parent that is a file, or not searchable) is an error.
  if (!fs::exists(fs::symlink_status(modelsDirectory, error))) {
    if (!error || error == std::errc::no_such_file_or_directory) return {};
    return base::failure("ultra.delete", error.message());
  }
  fs::remove_all(modelsDirectory, error);
  if (error) return base::failure("ultra.delete", error.message());
  return {};
}

}  // namespace quill
