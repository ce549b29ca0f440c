#include "test_home.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace qmtest {

void useTestHome() {
  const std::filesystem::path home = QM_TEST_HOME;
  const std::pair<const char*, std::filesystem::path> folders[] = {
      {"HOME", home},
      {"XDG_CONFIG_HOME", home / ".config"},
      {"XDG_DATA_HOME", home / ".local/share"},
      {"XDG_CACHE_HOME", home / ".cache"},
      {"XDG_STATE_HOME", home / ".local/state"},
  };
  for (const auto& [name, folder] : folders) {
    std::error_code ignored;  // a folder that cannot be made fails the test that needs it
    std::filesystem::create_directories(folder, ignored);
    ::setenv(name, folder.c_str(), 1);
  }
  ::setenv("GST_REGISTRY", (home / "gstreamer-registry.bin").c_str(), 1);
}

}  // namespace qmtest
