#include "plenum/zoom/zoom_client_version.h"

#include "base/safe_file.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {

namespace {

constexpr std::uint64_t kMaxStatusBytes = 64ull << 20;

}  // namespace

std::optional<std::string> readZoomClientVersion(const std::filesystem::path& statusFile, const PlenumLogger& logger) {
  auto text = base::readUntrusted(statusFile, kMaxStatusBytes);
  auto version = text ? dpkgInstalledVersion(*text, kZoomPackage) : std::nullopt;
  if (!version) {
    logger.error("Zoom bundle not found at path: " + statusFile.string() + " (package " + std::string(kZoomPackage) + ")");
  }
  return version;
}

}  // namespace plenum
