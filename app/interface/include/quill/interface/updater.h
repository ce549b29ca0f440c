#pragma once
// Updater: the software-update check. This system has no update framework,
// so the only updater says honestly that it cannot check.

namespace quill {

class Updater {
 public:
  virtual ~Updater() = default;
  virtual bool canCheckForUpdates() const = 0;
  virtual void checkForUpdates() = 0;
};

class UnavailableUpdater final : public Updater {
 public:
  bool canCheckForUpdates() const override { return false; }
  void checkForUpdates() override {}
};

}  // namespace quill
