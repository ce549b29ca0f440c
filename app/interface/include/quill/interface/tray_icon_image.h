#pragma once
// The tray icon's image: a light microphone glyph on a dark edge, so that it
// reads on light and dark panels alike, with an orange "DEV" badge in
// development.

class QIcon;

namespace quill {

QIcon trayIconImage(bool development);

}  // namespace quill
