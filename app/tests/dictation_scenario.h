#pragma once
// A whole dictation with the real quillmate on a private desktop (Xvfb, a
// window manager unless asked otherwise, D-Bus session with the
// accessibility bus, secret service): another application holds the
// clipboard, the target's text field has the focus, quillmate records a
// GStreamer test tone, the loopback product server transcribes, the text
// lands in the field and the clipboard gets its text back.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/desktop_session.h"
#include "testing/spawned_program.h"

namespace qmdesktop {

// The application a dictation goes into: one text field holding
// `fieldText`, with the focus and the caret at its end.
struct DictationTarget {
  // Starts it in the session.
  std::function<std::unique_ptr<qmtest::SpawnedProgram>(const qmtest::DesktopSession&)> start;
  // What it told so far: "ready" once the field has the focus, then
  // "text:" and the field's text after each change.
  std::function<std::vector<std::string>()> report;
  bool windowManager = true;
  // openbox's configuration (DesktopSession::Options::windowManagerConfig).
  std::filesystem::path windowManagerConfig;
  // The hot key as xdotool names it.
  std::string hotKey = "alt+space";
  // The desktop refuses the stored hot key at start-up (nothing is stored).
  bool hotKeyRefused = false;
  // Runs once quillmate is ready, before the dictation (with the session
  // and quillmate's settings folder); leaves the target's field focused.
  std::function<void(const qmtest::DesktopSession&, const std::filesystem::path&)> beforeDictation;
  // Runs while the recording runs, before the hot key stops it.
  std::function<void()> whileRecording;
  // Runs after the hot key stopped it, while the product server holds back
  // the transcription (mode "dictation" only).
  std::function<void()> whileUploading;
  // Runs once the text has landed and the history has it, with the desktop
  // (the session) and quillmate still running.
  std::function<void(const qmtest::DesktopSession&)> afterDictation;
  // The mode the dictation runs in: "dictation" (one upload) or "note"
  // (upload address, upload, post, task polling, post fetch; in
  // development, so the loopback server's plain http upload address is used).
  std::string mode = "dictation";
  // What the field holds before the dictation.
  std::string fieldText = "Note: ";
  // The field can be read (AT-SPI): its text goes with the upload, the
  // paste is seen in it, and the clipboard is the user's again after it.
  // A field that cannot be read gets the result panel; `onResultPanel`
  // then pastes from it, and, the paste not seen, the clipboard keeps the
  // text and nothing says it was inserted.
  bool readableField = true;
  std::function<void(const qmtest::DesktopSession&)> onResultPanel;
};

// Runs the dictation into `target`, with the test's assertions.
void dictateInto(const DictationTarget& target);

// The hot key (as xdotool names it) held for a moment, as a hand presses it.
void pressHotKey(const std::string& keys);

// The lines of a state file, in order.
std::vector<std::string> linesOf(const std::filesystem::path& file);

}  // namespace qmdesktop
