#include "quill/meetings/meeting_journal.h"

#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "quill/meetings/meeting_entry.h"

namespace quill {

namespace {

using Json = nlohmann::json;

constexpr std::int64_t kJournalVersion = 1;

std::int64_t millisecondsOf(base::SystemTime time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

base::SystemTime timeOf(std::int64_t milliseconds) {
  return base::SystemTime(
      std::chrono::duration_cast<base::SystemTime::duration>(std::chrono::milliseconds(milliseconds)));
}

// "<stamp>-<uuid>.journal" for the kept meeting "<stamp>-<uuid>.json".
std::string journalFileName(const std::string& keptName) {
  return keptName.substr(0, keptName.size() - PendingMeetings::kExtension.size()) +
         std::string(MeetingJournal::kExtension);
}

std::string keptNameOf(const std::string& journalName) {
  return journalName.substr(0, journalName.size() - MeetingJournal::kExtension.size()) +
         std::string(PendingMeetings::kExtension);
}

// Taken by the writer for as long as it writes; false while another holds it.
bool lockExclusively(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::string headerLine(const MeetingJournal::Recording& recording) {
  Json line{{"journal", kJournalVersion},
            {"window", recording.window.toJson()},
            {"startedAt", millisecondsOf(recording.startedAt)}};
  if (recording.recordingId) line["recordingId"] = *recording.recordingId;
  if (recording.accountId) line["accountId"] = *recording.accountId;
  return base::json::serialize(line) + "\n";
}

std::optional<MeetingJournal::Recording> readHeader(std::string_view line) {
  auto header = base::json::parseObjectBounded(line);
  if (!header.ok() || base::json::getInt(header.value(), "journal") != kJournalVersion) return std::nullopt;
  const Json* windowJson = base::json::getObject(header.value(), "window");
  auto window = windowJson ? PlenumWindow::fromJson(*windowJson) : std::nullopt;
  auto startedAt = base::json::getInt(header.value(), "startedAt");
  if (!window || !startedAt) return std::nullopt;
  return MeetingJournal::Recording{std::move(*window), timeOf(*startedAt),
                                   base::json::getString(header.value(), "recordingId"),
                                   base::json::getString(header.value(), "accountId")};
}

// Adds one utterance line to `contents`; false when it cannot be read.
bool readUtterance(std::string_view line, MeetingJournal::Contents& contents) {
  auto json = base::json::parseObjectBounded(line);
  if (!json.ok()) return false;
  auto text = base::json::getString(json.value(), "text");
  auto speaker = base::json::getString(json.value(), "speaker");
  auto start = base::json::getInt(json.value(), "start");
  auto end = base::json::getInt(json.value(), "end");
  auto at = base::json::getInt(json.value(), "at");
  if (!text || !speaker || !start || !end || !at) return false;
  // Speakers are numbered in the order in which they first spoke, as the
  // transcript numbers them.
  auto& speakers = contents.transcript.speakers;
  auto known = std::find(speakers.begin(), speakers.end(), *speaker);
  if (known == speakers.end()) known = speakers.insert(speakers.end(), *speaker);
  contents.transcript.utterances.push_back(
      MeetingUtterance{std::move(*text), static_cast<std::int64_t>(known - speakers.begin()), *start, *end});
  contents.lastWrite = std::max(contents.lastWrite, timeOf(*at));
  return true;
}

}  // namespace

MeetingJournal::MeetingJournal(base::File file, std::string keptName, std::uint64_t size)
    : file_(std::move(file)), keptName_(std::move(keptName)), size_(size) {}

MeetingJournal::~MeetingJournal() = default;

base::Result<std::unique_ptr<MeetingJournal>> MeetingJournal::start(const PendingMeetings& pending,
                                                                     const Recording& recording) {
  if (auto made = pending.makeFolder(); !made.ok()) return base::failure(made.error());
  std::string keptName = PendingMeetings::newName(recording.startedAt);
  const auto path = pending.folder() / journalFileName(keptName);
  auto file = base::createExclusive(path, 0600);
  if (!file.ok()) return base::failure(file.error().toError());
  const auto abandon = [&](const std::string& message) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return base::failure("meetingJournal.start", message);
  };
  if (!lockExclusively(file->fd())) return abandon("lock " + path.string() + ": " + std::strerror(errno));
  const std::string header = headerLine(recording);
  if (auto written = file->write(header); !written.ok()) return abandon(written.error().message);
  return std::unique_ptr<MeetingJournal>(
      new MeetingJournal(std::move(file.value()), std::move(keptName), header.size()));
}

base::Status MeetingJournal::append(const MeetingTranscript& transcript, std::size_t utterance, base::SystemTime at) {
  const MeetingUtterance& said = transcript.utterances.at(utterance);
  const auto speaker = static_cast<std::size_t>(said.speaker);
  Json line{{"text", said.text},
            {"speaker", speaker < transcript.speakers.size() ? transcript.speakers[speaker]
                                                             : std::string(MeetingTranscript::kUnknownSpeaker)},
            {"start", said.start},
            {"end", said.end},
            {"at", millisecondsOf(at)}};
  const std::string text = base::json::serialize(line) + "\n";
  if (auto written = file_.write(text); !written.ok()) {
    // Part of the line may be there: the next one starts where this began.
    const auto whole = static_cast<off_t>(size_);
    if (::ftruncate(file_.fd(), whole) == 0) ::lseek(file_.fd(), whole, SEEK_SET);
    return base::failure(written.error().toError());
  }
  size_ += text.size();
  return {};
}

base::Status MeetingJournal::discard() {
  const auto path = file_.path();
  std::error_code error;
  std::filesystem::remove(path, error);
  (void)file_.close();
  if (error) return base::failure("meetingJournal.discard", "remove " + path.string() + ": " + error.message());
  return {};
}

std::optional<MeetingJournal::Contents> MeetingJournal::parse(std::string_view text) {
  const auto firstBreak = text.find('\n');
  if (firstBreak == std::string_view::npos) return std::nullopt;
  auto recording = readHeader(text.substr(0, firstBreak));
  if (!recording) return std::nullopt;
  Contents contents{*recording, MeetingTranscript(recording->startedAt), recording->startedAt};
  // Whole lines only: what follows the last line break was cut short.
  for (std::size_t from = firstBreak + 1, to; (to = text.find('\n', from)) != std::string_view::npos; from = to + 1) {
    (void)readUtterance(text.substr(from, to - from), contents);
  }
  return contents;
}

std::vector<std::string> MeetingJournal::recover(PendingMeetings& pending) {
  std::vector<std::string> faults;
  std::vector<std::filesystem::path> journals;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(pending.folder(), error)) {
    const std::string name = file.path().filename().string();
    if (name.ends_with(kExtension) && name.front() != '.') journals.push_back(file.path());
  }
  for (const auto& path : journals) {
    auto file = base::openUntrusted(path);
    if (!file.ok()) {
      faults.push_back("Could not open a meeting's journal: " + file.error().message);
      continue;
    }
    // Its writer is still at it.
    if (!lockExclusively(file->fd())) continue;
    const std::string keptName = keptNameOf(path.filename().string());
    if (!pending.holds(keptName)) {
      auto text = base::readUntrusted(path, PendingMeetings::kMaxFileBytes);
      if (!text.ok()) {
        faults.push_back("Could not read a meeting's journal: " + text.error().message);
        continue;
      }
      auto contents = parse(text.value());
      // A journal without a single whole line has nothing to keep.
      if (!contents && text.value().find('\n') != std::string::npos) {
        faults.push_back("A meeting's journal cannot be read; left in " + path.string());
        continue;
      }
      if (contents && !contents->transcript.utterances.empty()) {
        const Recording& recording = contents->recording;
        auto kept = pending.keepAs(meetingEntry(recording.window, contents->transcript, recording.recordingId,
                                                recording.accountId, contents->lastWrite),
                                   keptName);
        if (!kept.ok()) {
          faults.push_back("Could not keep the meeting of a journal: " + kept.error().message);
          continue;
        }
      }
    }
    std::filesystem::remove(path, error);
    if (error) faults.push_back("Could not remove a meeting's journal: " + error.message());
  }
  return faults;
}

}  // namespace quill
