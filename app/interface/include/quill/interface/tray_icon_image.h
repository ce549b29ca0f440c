#pragma once
// The tray icon's image: a microphone glyph, with an orange "DEV" badge in
// development.

class QIcon;

namespace quill {

QIcon trayIconImage(bool development);

}  // namespace quill
