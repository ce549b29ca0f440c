#include "hearken/download_types.h"

namespace hearken {

const DownloadConfig& DownloadConfig::defaultConfig() {
  static const DownloadConfig config{1800};
  return config;
}

}  // namespace hearken
