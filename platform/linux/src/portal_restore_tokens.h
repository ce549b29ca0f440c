#pragma once
// The restore tokens desktop portals hand back (ScreenCast, RemoteDesktop
// with persist_mode), so that a user's choice outlives the program: one
// JSON object per program, `{"<what it restores>": "<token>"}`, in a file
// of mode 0600 (its folder made 0700) that every portal client of the
// program shares. A missing or unreadable file remembers nothing (the user
// is asked again). Without a file, tokens are kept for the object's life.
// Thread-safe; writes to one file from several objects in the process are
// serialized, each keeping the others' tokens.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace platform::native::portal {

class RestoreTokens {
 public:
  explicit RestoreTokens(std::filesystem::path file) : file_(std::move(file)) {}

  // The token kept for `key`; empty when there is none.
  std::string find(const std::string& key) const;
  // Keeps `token` for `key` (the portal's tokens are single-use: each
  // session's new one replaces the one it used). Failing to write only
  // means the user is asked again.
  void keep(const std::string& key, const std::string& token);

 private:
  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> memory_;
};

}  // namespace platform::native::portal
