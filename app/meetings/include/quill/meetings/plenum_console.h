#pragma once
// The console prefixes of the meeting recording client: faults begin with
// "❌ [plenum] ", notices with "🎙️ [plenum] ". These lines go to the console
// only, never to the application's log file.

#include <string_view>

namespace quill {

inline constexpr std::string_view kPlenumFaultPrefix = "\u274C [plenum] ";
inline constexpr std::string_view kPlenumNoticePrefix = "\U0001F399\uFE0F [plenum] ";

}  // namespace quill
