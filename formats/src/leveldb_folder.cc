#include "formats/leveldb_folder.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <numeric>
#include <system_error>

#include "base/text.h"
#include "formats/leveldb_table.h"

namespace formats {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxCurrentBytes = 4096;

base::Failure<base::Error> folderError(const std::string& reason, const std::string& message) {
  return base::failure("leveldb." + reason, message);
}

std::string join(const std::vector<std::uint64_t>& numbers) {
  std::string text;
  for (auto n : numbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
  return text;
}

}  // namespace

LevelDBCurrent readLevelDBCurrent(const fs::path& folder) {
  const auto path = folder / "CURRENT";
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return {LevelDBCurrent::Kind::missing, {}};
  auto bytes = readFileBytes(path, {.maxBytes = kMaxCurrentBytes});
  if (!bytes || !base::text::isValidUtf8(*bytes)) return {LevelDBCurrent::Kind::invalid, "current_unreadable"};
  const auto name = base::text::trim(*bytes);
  if (name.empty()) return {LevelDBCurrent::Kind::invalid, "current_empty"};
  if (!name.starts_with("MANIFEST-") || name.find('/') != std::string_view::npos) {
    return {LevelDBCurrent::Kind::invalid, "current_invalid_manifest_name"};
  }
  return {LevelDBCurrent::Kind::valid, std::string(name)};
}

std::optional<std::uint64_t> levelDBFileNumber(std::string_view name, std::initializer_list<std::string_view> suffixes) {
  for (auto suffix : suffixes) {
    if (!name.ends_with(suffix)) continue;
    auto digits = name.substr(0, name.size() - suffix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    return value;
  }
  return std::nullopt;
}

bool isLiveLevelDBLog(std::uint64_t number, const LevelDBManifestState& state) {
  return !state.logNumber || number >= *state.logNumber || number == state.previousLogNumber;
}

LevelDBFileSelection selectLevelDBFiles(std::vector<std::string> names, const LevelDBManifestState& state) {
  std::sort(names.begin(), names.end());
  std::map<std::uint64_t, std::string> tables;
  std::map<std::uint64_t, std::string> logs;
  for (const auto& name : names) {
    if (auto number = levelDBFileNumber(name, {".ldb", ".sst"})) tables[*number] = name;
    if (auto number = levelDBFileNumber(name, {".log"})) logs.emplace(*number, name);
  }
  LevelDBFileSelection selection;
  for (auto number : state.liveTableFileNumbers) {
    if (auto it = tables.find(number); it != tables.end()) {
      selection.tableFiles.push_back(it->second);
    } else {
      selection.missingTableFileNumbers.push_back(number);
    }
  }
  for (const auto& [number, name] : logs) {
    if (isLiveLevelDBLog(number, state)) selection.logFiles.push_back(name);
  }
  return selection;
}

base::Result<LevelDBFolderRead> readLevelDBFolder(const fs::path& folder, const LevelDBFolderOptions& options) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return folderError("folderUnreadable", folder.string() + ": " + ec.message());

  const auto current = readLevelDBCurrent(folder);
  if (current.kind == LevelDBCurrent::Kind::missing) {
    return folderError("currentMissing", folder.string() + ": no CURRENT file");
  }
  if (current.kind == LevelDBCurrent::Kind::invalid) {
    return folderError("currentInvalid", folder.string() + "/CURRENT: " + current.text);
  }
  auto manifest = readLevelDBManifest(folder / current.text, options.limits);
  // The edits before a torn one are no sound state: the lost edit may have
  // added the tables that now hold the data (and dropped those that did).
  if (manifest.tornTail) {
    return folderError("manifestTorn",
                       (folder / current.text).string() + ": ends inside a version edit (still being written)");
  }
  if (!manifest.state) {
    return folderError("manifestUnavailable",
                       (folder / current.text).string() + ": " + manifest.problem.value_or("unreadable"));
  }

  LevelDBFolderRead read;
  read.manifestName = current.text;
  read.manifest = std::move(*manifest.state);
  const auto selection = selectLevelDBFiles(std::move(names), read.manifest);
  if (!selection.missingTableFileNumbers.empty()) {
    return folderError("tableMissing", folder.string() + ": live tables missing: [" +
                                           join(selection.missingTableFileNumbers) + "]");
  }

  auto noteProblem = [&](const std::string& file, const std::optional<std::string>& what, const char* fallback) {
    read.isCorrupt = true;
    read.problems.push_back(file + ": " + what.value_or(fallback));
  };
  for (const auto& name : selection.tableFiles) {
    auto table = readLevelDBTable(folder / name, options.limits);
    if (table.isCorrupt) noteProblem(name, table.problem, "the table is corrupt");
    const auto source = static_cast<std::uint32_t>(read.files.size());
    read.files.push_back(name);
    for (auto& record : table.records) {
      read.records.push_back(std::move(record));
      read.sources.push_back(source);
    }
  }
  for (const auto& name : selection.logFiles) {
    auto log = parseLevelDBLog(folder / name, options.limits, options.log);
    if (log.isCorrupt) noteProblem(name, log.readError, "the log is corrupt");
    if (log.tornTail) {
      read.tornTail = true;
      read.tornLogs.push_back(name);
    }
    const auto source = static_cast<std::uint32_t>(read.files.size());
    read.files.push_back(name);
    for (auto& record : log.records) {
      read.records.push_back(std::move(record));
      read.sources.push_back(source);
    }
  }
  return read;
}

std::vector<std::size_t> liveLevelDBRecords(const std::vector<LevelDBRecord>& records) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& ra = records[a];
    const auto& rb = records[b];
    if (int c = ra.key.compare(rb.key); c != 0) return c < 0;
    if (ra.sequenceNumber != rb.sequenceNumber) return ra.sequenceNumber > rb.sequenceNumber;
    return a > b;
  });
  std::vector<std::size_t> live;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& record = records[order[i]];
    if (i > 0 && records[order[i - 1]].key == record.key) continue;
    if (record.recordType == LevelDBRecordType::value) live.push_back(order[i]);
  }
  return live;
}

}  // namespace formats
