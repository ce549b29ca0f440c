#include "sim_io_services.h"

#include <atomic>

#include "platform/sim/ax_trees.h"
#include "platform/sim/clipboard.h"
#include "platform/sim/keyboard.h"
#include "platform/sim/microphone.h"

namespace platform::sim {

base::Result<std::unique_ptr<HotKeyRegistration>> SimHotKeys::registerHotKey(KeyCombination combination) {
  return desktop_->keyboard().registerHotKey(combination);
}

base::Result<Subscription> SimKeyMonitor::observeKeyDown(std::function<void(const KeyEvent&)> handler) {
  return desktop_->keyboard().observeKeyDown(std::move(handler));
}

std::optional<KeyboardLayout> SimKeyboardLayouts::current() { return desktop_->keyboard().currentLayout(); }

base::Result<Subscription> SimKeyboardLayouts::observeChanges(std::function<void()> handler) {
  return desktop_->keyboard().observeLayoutChanges(std::move(handler));
}

base::Status SimSyntheticKeyboard::postChord(KeyCombination chord) {
  return desktop_->keyboard().chordPosted(chord);
}

base::Status SimSyntheticKeyboard::postChordToProcess(int pid, KeyCombination chord, TypingTarget& target,
                                                       ChordKey key) {
  return desktop_->keyboard().chordPostedToProcess(pid, chord, target, key);
}

base::Result<TypedText> SimSyntheticKeyboard::typeTextToProcess(int pid, std::string_view text,
                                                                  TypingTarget& target) {
  if (auto status = checkTypeableText(text); !status) return base::failure(status.error());
  return desktop_->keyboard().textPosted(pid, text, target);
}

base::Status SimSyntheticKeyboard::checkText(std::string_view text) {
  if (auto status = checkTypeableText(text); !status) return status;
  return desktop_->keyboard().textChecked(text);
}

base::Status SimSyntheticKeyboard::checkChord(KeyCombination chord) {
  return desktop_->keyboard().chordChecked(chord);
}

void SimSyntheticKeyboard::releaseTypingKeys() { desktop_->keyboard().typingKeysReleased(); }

std::optional<std::string> SimPasteboard::text() const { return desktop_->clipboard().textForProduct(); }
bool SimPasteboard::setText(std::string_view text) { return desktop_->clipboard().textWritten(text); }
void SimPasteboard::clear() { desktop_->clipboard().cleared(); }
PasteboardContents SimPasteboard::contents() const { return desktop_->clipboard().contents(); }
bool SimPasteboard::setContents(const PasteboardContents& contents) {
  return desktop_->clipboard().contentsRestored(contents);
}
std::int64_t SimPasteboard::changeCount() const { return desktop_->clipboard().changeCount(); }

bool SimAccessibility::isProcessTrusted() const { return desktop_->accessibility().trusted(); }
AXElement SimAccessibility::systemWide() { return desktop_->accessibility().systemWide(); }
AXElement SimAccessibility::application(int pid) { return desktop_->accessibility().application(pid); }
AXResult<std::unique_ptr<AXObserver>> SimAccessibility::createObserver(int pid, AXObserverCallback callback) {
  return desktop_->accessibility().createObserver(pid, std::move(callback));
}

namespace {

class SimAudioFileRecorder final : public AudioFileRecorder {
 public:
  SimAudioFileRecorder(std::shared_ptr<Desktop> desktop, std::filesystem::path path, AudioRecordingFormat format)
      : AudioFileRecorder(std::move(path)), desktop_(std::move(desktop)), format_(format) {}

  ~SimAudioFileRecorder() override {
    if (state_ == State::recording) cancel();
  }

  base::Status record() override {
    State expected = State::idle;
    if (!state_.compare_exchange_strong(expected, State::starting)) {
      return base::failure("audio.used", "This recorder has already recorded");
    }
    auto status = desktop_->microphone().recordingStarted(path(), format_);
    state_ = status ? State::recording : State::ended;
    return status;
  }

  base::Status stop() override {
    State expected = State::recording;
    if (!state_.compare_exchange_strong(expected, State::ended)) return {};
    return desktop_->microphone().recordingStopped(path());
  }

  void cancel() override {
    State expected = State::recording;
    if (state_.compare_exchange_strong(expected, State::ended)) desktop_->microphone().recordingCancelled(path());
  }

  bool isRecording() const override { return state_ == State::recording; }

  float averagePower() const override {
    return state_ == State::recording ? desktop_->microphone().level() : kSilenceDecibels;
  }

 private:
  enum class State { idle, starting, recording, ended };
  std::shared_ptr<Desktop> desktop_;
  AudioRecordingFormat format_;
  std::atomic<State> state_{State::idle};
};

}  // namespace

base::Result<std::unique_ptr<AudioFileRecorder>> SimAudioRecorders::makeRecorder(
    const std::filesystem::path& path, const AudioRecordingFormat& format) {
  if (path.empty() || !path.has_filename()) return base::failure("audio.path", "No file to record into");
  if (format.sampleRate <= 0 || format.channels <= 0 || format.bitRate <= 0) {
    return base::failure("audio.format", "The recording format is not valid");
  }
  return std::unique_ptr<AudioFileRecorder>(std::make_unique<SimAudioFileRecorder>(desktop_, path, format));
}

PermissionState SimPermissions::state(Permission permission) const {
  auto state = desktop_->permission(toString(permission));
  auto parsed = state ? permissionStateFromString(*state) : std::nullopt;
  return parsed.value_or(PermissionState::notDetermined);
}

void SimPermissions::request(Permission permission, std::function<void(PermissionState)> done) {
  auto state = desktop_->permissionRequested(toString(permission));
  auto parsed = state ? permissionStateFromString(*state) : std::nullopt;
  if (done) done(parsed.value_or(PermissionState::notDetermined));
}

}  // namespace platform::sim
