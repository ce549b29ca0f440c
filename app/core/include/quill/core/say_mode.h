#pragma once
// SayMode: the transcription mode that decides where a finished recording
// goes. Stored under "settings.selectedMode" as its raw value.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

enum class SayMode { dictation, note, message, article, ultra };

// Every case in declaration order.
const std::vector<SayMode>& allSayModes();

// The raw (stored) value: "dictation", "note", "message", "article", "ultra".
std::string_view toString(SayMode mode);

// The title in alerts and log lines: "Dictation", "Note", "Message",
// "Article", "Ultra".
std::string_view titleOf(SayMode mode);

// Strict conversion: exactly the five raw values, case-sensitive.
std::optional<SayMode> sayModeFromString(std::string_view text);

// Tolerant decoder of the stored setting. Older names still read back
// ("standard" and "prompt" as dictation, "email" as message); "ultra" and any
// unknown text read as dictation, so the on-device mode is never restored.
SayMode sayModeFromStoredValue(const std::optional<std::string>& stored);

// The modes that pickers offer, in order; ultra is not among them.
const std::vector<SayMode>& listedSayModes();

}  // namespace quill
