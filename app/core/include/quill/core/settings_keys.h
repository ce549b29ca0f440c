#pragma once
// The keys the application keeps in the settings store, and the secret-store
// accounts of its tokens. Tokens never go into the settings file.

#include <string_view>

namespace quill::keys {

inline constexpr std::string_view kPlaySoundEffects = "settings.playSoundEffects";
inline constexpr std::string_view kUseScreenContext = "settings.useScreenContext";
inline constexpr std::string_view kSelectedMode = "settings.selectedMode";
inline constexpr std::string_view kUserData = "settings.userData";
inline constexpr std::string_view kLifetimeWordsUsed = "settings.lifetimeWordsUsed";
inline constexpr std::string_view kStartAtLogin = "settings.startAtLogin";
inline constexpr std::string_view kMeetingRecordingEnabled = "settings.meetingRecordingEnabled";
inline constexpr std::string_view kNotifyOnMeetingDetected = "settings.notifyOnMeetingDetected";
inline constexpr std::string_view kAccessTokenExpiresAt = "settings.qmAccessTokenExpiresAt";
inline constexpr std::string_view kFirstDictationTracked = "settings.qmFirstDictationTracked";
inline constexpr std::string_view kHasCompletedLoginBefore = "settings.hasCompletedLoginBefore";
inline constexpr std::string_view kHistoryItems = "history.items";
inline constexpr std::string_view kShortcutKeyCode = "shortcut.keyCode";
inline constexpr std::string_view kShortcutModifiers = "shortcut.modifiers";

// Where the tokens were kept in the settings file by earlier builds; a token
// found there is moved into the secret store at start-up.
inline constexpr std::string_view kLegacyAccessToken = "settings.accessToken";
inline constexpr std::string_view kLegacyRefreshToken = "settings.qmRefreshToken";

// Secret-store accounts.
inline constexpr std::string_view kAccessTokenSecret = "accessToken";
inline constexpr std::string_view kRefreshTokenSecret = "refreshToken";

}  // namespace quill::keys
