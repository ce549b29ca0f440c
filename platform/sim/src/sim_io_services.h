#pragma once
// The simulated keyboard, pasteboard, accessibility, audio and permission
// services: thin adapters onto the parts of the shared Desktop. Internal to
// platform::sim; tests reach them through platform::sim::create().

#include <memory>

#include "platform/accessibility.h"
#include "platform/audio_file_recorder.h"
#include "platform/hot_keys.h"
#include "platform/key_monitor.h"
#include "platform/keyboard_layouts.h"
#include "platform/pasteboard.h"
#include "platform/permissions.h"
#include "platform/sim/desktop.h"
#include "platform/synthetic_keyboard.h"

namespace platform::sim {

class SimHotKeys final : public HotKeys {
 public:
  explicit SimHotKeys(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  base::Result<std::unique_ptr<HotKeyRegistration>> registerHotKey(KeyCombination combination) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimKeyMonitor final : public KeyMonitor {
 public:
  explicit SimKeyMonitor(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  base::Result<Subscription> observeKeyDown(std::function<void(const KeyEvent&)> handler) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimKeyboardLayouts final : public KeyboardLayouts {
 public:
  explicit SimKeyboardLayouts(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  std::optional<KeyboardLayout> current() override;
  base::Result<Subscription> observeChanges(std::function<void()> handler) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimSyntheticKeyboard final : public SyntheticKeyboard {
 public:
  explicit SimSyntheticKeyboard(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  base::Status postChord(KeyCombination chord) override;
  using SyntheticKeyboard::postChordToProcess;
  using SyntheticKeyboard::typeTextToProcess;
  // The target holds the window of the focused element (see
  // Keyboard::chordPostedToProcess).
  base::Status postChordToProcess(int pid, KeyCombination chord, TypingTarget& target, ChordKey key) override;
  base::Result<TypedText> typeTextToProcess(int pid, std::string_view text, TypingTarget& target) override;
  base::Status checkText(std::string_view text) override;
  base::Status checkChord(KeyCombination chord) override;
  void releaseTypingKeys() override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimPasteboard final : public Pasteboard {
 public:
  explicit SimPasteboard(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  std::optional<std::string> text() const override;
  bool setText(std::string_view text) override;
  void clear() override;
  PasteboardContents contents() const override;
  bool setContents(const PasteboardContents& contents) override;
  std::int64_t changeCount() const override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimAccessibility final : public Accessibility {
 public:
  explicit SimAccessibility(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  bool isProcessTrusted() const override;
  AXElement systemWide() override;
  AXElement application(int pid) override;
  AXResult<std::unique_ptr<AXObserver>> createObserver(int pid, AXObserverCallback callback) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimAudioRecorders final : public AudioRecorders {
 public:
  explicit SimAudioRecorders(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  base::Result<std::unique_ptr<AudioFileRecorder>> makeRecorder(const std::filesystem::path& path,
                                                                const AudioRecordingFormat& format) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

class SimPermissions final : public Permissions {
 public:
  explicit SimPermissions(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
  PermissionState state(Permission permission) const override;
  void request(Permission permission, std::function<void(PermissionState)> done) override;

 private:
  std::shared_ptr<Desktop> desktop_;
};

}  // namespace platform::sim
