#pragma once
// The stand-in core library as a test runs it in plenumhost: the script it
// plays and the trace it writes (KESTREL_SCRIPT, KESTREL_TRACE), both in a
// test's folder. The trace is read afresh at every question, since the
// library rewrites it after each entry.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qmtest {

class KestrelTrace {
 public:
  explicit KestrelTrace(std::filesystem::path file) : file_(std::move(file)) {}

  const std::filesystem::path& file() const { return file_; }
  std::vector<std::string> lines() const;
  // How many entries are exactly `entry`.
  std::size_t count(const std::string& entry) const;
  bool has(const std::string& entry) const { return count(entry) > 0; }
  // How many entries start with `prefix`.
  std::size_t countStarting(const std::string& prefix) const;
  // The rest of the last entry that starts with `prefix` (and ends with
  // `suffix`).
  std::optional<std::string> lastAfter(const std::string& prefix, const std::string& suffix = {}) const;
  // The most media calls of one name counted in one entry, those between
  // two other entries ("on_audio_data x250" for `name` "on_audio_data"); 0
  // when there were none.
  std::int64_t mostCounted(const std::string& name) const;
  // How many calls of that name there were in all.
  std::int64_t total(const std::string& name) const;
  // The participants that joined the core's call, by name, with their ids
  // (the core's own near and far speakers, "Host" and "Guest", left out);
  // `host` gets the name of the one that joined as the host.
  std::map<std::string, std::int32_t> participants(std::string* host = nullptr) const;

 private:
  std::filesystem::path file_;
};

// The environment that points plenumhost's stand-in core library at a
// script of `steps` and a trace, both written into `folder`.
struct StandInCore {
  StandInCore(const std::filesystem::path& folder, const std::vector<nlohmann::json>& steps);

  std::map<std::string, std::string> environment() const;

  std::filesystem::path script;
  KestrelTrace trace;
  // Where the library keeps the debug files (the recording's logs) it is
  // handed, under their upload keys.
  std::filesystem::path debugFiles;
};

}  // namespace qmtest
