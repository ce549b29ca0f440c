#pragma once
// Reader of a Chromium-family browser's session files ("Session_…" under a
// profile's Sessions folder): the "SNSS" header (version 1 or 3), then an
// append-only run of commands, each a 16-bit size, an 8-bit id and a
// payload. The commands that describe windows, tabs, navigations and tab
// groups are replayed into the browser's open state; all others are skipped.
//
// The browser appends to its current file while it runs, so a file may end
// inside a command. Such a torn tail is the end of the data: what replays
// before it is kept and `tornTail` is set. Damage elsewhere fails the parse:
// a command of size 0, or a replayed command whose payload is too short for
// its fields. A navigation whose URL is not UTF-8 is skipped alone.
//
// Pure apart from reading the file; thread-safe.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace formats {

inline constexpr std::uint64_t kMaxSessionFileBytes = 64ull << 20;

struct SessionNavigation {
  std::uint32_t index = 0;
  std::string url;
  std::string title;  // UTF-8 (from the file's UTF-16)
  bool operator==(const SessionNavigation&) const = default;
};

struct SessionTab {
  std::uint32_t id = 0;
  std::uint32_t windowId = 0;
  std::uint32_t indexInWindow = 0;
  std::uint32_t currentNavigationIndex = 0;
  // Navigation entries by ascending index.
  std::vector<SessionNavigation> history;
  // Of the entry at currentNavigationIndex; empty when there is none.
  std::string url;
  std::string title;
  // The tab's group token as 32 lower-case hex digits (high half first),
  // when a group command named the tab; all zeros means no group.
  std::optional<std::string> groupToken;
  // The group's title, empty when the tab has no titled group.
  std::string group;
  bool active = false;   // the window's selected tab (counting open tabs only)
  bool deleted = false;  // closed; it keeps its place in the window
  bool operator==(const SessionTab&) const = default;
};

struct SessionWindow {
  std::uint32_t id = 0;
  std::vector<SessionTab> tabs;  // by index in the window
  bool active = false;
  bool deleted = false;
  bool operator==(const SessionWindow&) const = default;
};

struct SessionState {
  std::vector<SessionWindow> windows;  // ascending window id
  // Group titles by group token.
  std::map<std::string, std::string> groupTitles;
  std::uint32_t version = 0;
  // The file ended inside a command; everything before it was replayed.
  bool tornTail = false;
  // Navigations skipped because their URL is not UTF-8.
  std::uint32_t skippedCommands = 0;
};

struct SessionError {
  enum class Kind { readFailed, badHeader, unsupportedVersion, outOfBounds };
  Kind kind = Kind::readFailed;
  // outOfBounds: a read of `length` bytes at `offset` does not fit in
  // `dataSize` bytes (the file for framing, a payload for its fields).
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::int64_t dataSize = 0;
  std::uint32_t version = 0;
  std::string message;  // readFailed: the system's description

  // "Bad SNSS header", "Unsupported version 2", "Attempted to read 4 bytes at
  // offset 8, but data size is only 6", or the read failure's text.
  std::string description() const;
  bool operator==(const SessionError&) const = default;
};

base::Result<SessionState, SessionError> parseSessionBytes(std::string_view bytes);

// Reads the file (no symbolic link, regular files only, at most `maxBytes`)
// and parses it.
base::Result<SessionState, SessionError> readSessionFile(const std::filesystem::path& path,
                                                         std::uint64_t maxBytes = kMaxSessionFileBytes);

}  // namespace formats
