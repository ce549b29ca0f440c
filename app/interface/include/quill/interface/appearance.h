#pragma once
// The application's look: dark, whatever the desktop's theme.

namespace quill {

// Sets the Fusion style with a dark palette on the running QApplication.
void applyDarkAppearance();

}  // namespace quill
