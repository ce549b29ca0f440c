#include "portal_restore_tokens.h"

#include <nlohmann/json.hpp>

#include "base/safe_file.h"

namespace platform::native::portal {

namespace {

constexpr std::uint64_t kMaxTokenFileBytes = 64 * 1024;

// One lock for every object of the process: two portal clients writing the
// same file must not lose each other's tokens.
std::mutex& fileMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, std::string> load(const std::filesystem::path& file) {
  std::map<std::string, std::string> tokens;
  auto text = base::readUntrusted(file, kMaxTokenFileBytes);
  if (!text) return tokens;
  const auto stored = nlohmann::json::parse(*text, nullptr, false);
  if (!stored.is_object()) return tokens;
  for (const auto& [name, token] : stored.items()) {
    if (token.is_string()) tokens[name] = token.get<std::string>();
  }
  return tokens;
}

}  // namespace

std::string RestoreTokens::find(const std::string& key) const {
  if (file_.empty()) {
    std::lock_guard lock(mutex_);
    auto it = memory_.find(key);
    return it == memory_.end() ? std::string() : it->second;
  }
  std::lock_guard lock(fileMutex());
  const auto tokens = load(file_);
  auto it = tokens.find(key);
  return it == tokens.end() ? std::string() : it->second;
}

void RestoreTokens::keep(const std::string& key, const std::string& token) {
  if (token.empty()) return;
  if (file_.empty()) {
    std::lock_guard lock(mutex_);
    memory_[key] = token;
    return;
  }
  std::lock_guard lock(fileMutex());
  auto tokens = load(file_);
  tokens[key] = token;
  std::error_code error;
  const auto folder = file_.parent_path();
  if (std::filesystem::create_directories(folder, error)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  }
  (void)base::replaceAtomically(file_, nlohmann::json(tokens).dump(2) + "\n", 0600);
}

}  // namespace platform::native::portal
