#include "quill/meetings/pending_meetings.h"

#include <algorithm>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/safe_file.h"
#include "base/uuid.h"

namespace quill {

namespace {

std::string encode(const PendingMeetings::Entry& entry) {
  nlohmann::json document = {
      {"payload", nlohmann::json::parse(entry.payload.toJsonText())},
      {"title", entry.meeting.title},
      {"platform", entry.meeting.platform},
      {"durationSeconds", entry.meeting.durationSeconds},
      {"wordCount", entry.meeting.wordCount},
  };
  if (entry.accountId) document["accountId"] = *entry.accountId;
  return base::json::serialize(document);
}

std::optional<PendingMeetings::Entry> decode(const std::string& name, const std::string& text) {
  auto document = base::json::parseObjectBounded(text);
  if (!document.ok()) return std::nullopt;
  const auto* payloadJson = base::json::getObject(document.value(), "payload");
  auto payload = payloadJson ? CreateMeetingPayload::fromJson(*payloadJson) : std::nullopt;
  auto title = base::json::getString(document.value(), "title");
  auto platform = base::json::getString(document.value(), "platform");
  auto duration = base::json::getInt(document.value(), "durationSeconds");
  auto words = base::json::getInt(document.value(), "wordCount");
  if (!payload || !title || !platform || !duration || !words) return std::nullopt;
  PendingMeetings::Entry entry;
  entry.name = name;
  entry.accountId = base::json::getString(document.value(), "accountId");
  entry.payload = std::move(*payload);
  entry.meeting = SavedMeeting{"", std::move(*title), std::move(*platform), *duration, *words};
  return entry;
}

}  // namespace

PendingMeetings::PendingMeetings(std::filesystem::path folder) : folder_(std::move(folder)) {}

base::Status PendingMeetings::makeFolder() const {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) return base::failure("pendingMeetings.folder", "create " + folder_.string() + ": " + error.message());
  ::chmod(folder_.c_str(), 0700);
  return {};
}

std::string PendingMeetings::newName(base::SystemTime at) {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // Zero-padded, so that the names sort by time.
  std::string stamp = std::to_string(std::max<std::int64_t>(0, since));
  stamp.insert(0, stamp.size() < 16 ? 16 - stamp.size() : 0, '0');
  return stamp + "-" + base::Uuid::random().toString() + std::string(kExtension);
}

base::Result<std::string> PendingMeetings::keep(const Entry& entry, base::SystemTime now) {
  return keepAs(entry, newName(now));
}

base::Result<std::string> PendingMeetings::keepAs(const Entry& entry, const std::string& name) {
  if (auto made = makeFolder(); !made.ok()) return base::failure(made.error());
  auto written = base::replaceAtomically(folder_ / name, encode(entry), 0600);
  if (!written.ok()) return base::failure(written.error().toError());
  return name;
}

bool PendingMeetings::holds(const std::string& name) const {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(folder_ / name, error));
}

std::vector<PendingMeetings::Entry> PendingMeetings::load() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(folder_, error)) {
    const std::string name = file.path().filename().string();
    if (name.ends_with(kExtension) && name.front() != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::vector<Entry> entries;
  for (const auto& name : names) {
    auto text = base::readUntrusted(folder_ / name, kMaxFileBytes);
    if (!text.ok()) continue;
    if (auto entry = decode(name, text.value())) entries.push_back(std::move(*entry));
  }
  return entries;
}

base::Status PendingMeetings::remove(const std::string& name) {
  std::error_code error;
  std::filesystem::remove(folder_ / name, error);
  if (error) return base::failure("pendingMeetings.remove", "remove " + (folder_ / name).string() + ": " + error.message());
  return {};
}

}  // namespace quill
