// The journal of a recording under way: what is appended reads back as the
// transcript, a line cut short by the end is left out, and the journals
// that the application left are turned into kept meetings once, never
// twice, and never while their writer still holds them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "base/manual_scheduler.h"
#include "quill/meetings/meeting_journal.h"
#include "testing/temp_dir.h"

namespace quill::journal_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const base::SystemTime kStart = base::ManualScheduler::defaultStart();

MeetingJournal::Recording recording(std::optional<std::string> account = "user-1") {
  return {PlenumWindow{"w1", "Standup", "https://meet.example/x", "zoom"}, kStart, "recording-1", std::move(account)};
}

// A transcript with `texts` said in turn by Ada and Bob, the n-th at n s.
MeetingTranscript said(const std::vector<std::string>& texts) {
  MeetingTranscript transcript(kStart);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const json participant = {{"id", i % 2}, {"name", i % 2 ? "Bob" : "Ada"}};
    const json data = {{"words", {{{"text", texts[i]}}}}, {"participant", participant}};
    transcript.applyTranscriptData(data.dump(), kStart + std::chrono::seconds(i));
  }
  return transcript;
}

std::unique_ptr<MeetingJournal> write(const PendingMeetings& pending, const MeetingJournal::Recording& what,
                                      const MeetingTranscript& transcript) {
  auto journal = MeetingJournal::start(pending, what);
  EXPECT_TRUE(journal.ok()) << (journal.ok() ? "" : journal.error().message);
  if (!journal.ok()) return nullptr;
  for (std::size_t i = 0; i < transcript.utterances.size(); ++i) {
    EXPECT_TRUE(journal.value()->append(transcript, i, kStart + std::chrono::seconds(i)).ok());
  }
  return std::move(journal.value());
}

std::filesystem::path journalPath(const PendingMeetings& pending, const MeetingJournal& journal) {
  const std::string kept = journal.keptName();
  return pending.folder() / (kept.substr(0, kept.size() - 5) + ".journal");
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class MeetingJournalTest : public ::testing::Test {
 protected:
  qmtest::TempDir dir;
  PendingMeetings pending{dir.path() / "PendingMeetings"};
};

TEST_F(MeetingJournalTest, WhatIsAppendedReadsBackAsTheTranscriptInPrivateFiles) {
  const MeetingTranscript transcript = said({"hello there", "general kenobi", "you are a bold one"});
  const auto journal = write(pending, recording(), transcript);
  ASSERT_TRUE(journal);

  const auto path = journalPath(pending, *journal);
  const auto contents = MeetingJournal::parse(readAll(path));
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->recording, recording());
  EXPECT_EQ(contents->transcript.speakers, (std::vector<std::string>{"Ada", "Bob"}));
  EXPECT_EQ(contents->transcript.utterances, transcript.utterances);
  EXPECT_EQ(contents->transcript.startedAt, kStart);
  EXPECT_EQ(contents->lastWrite, kStart + 2s);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(pending.folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// An end in the middle of a write leaves part of a line; a line that cannot
// be read is skipped, the others stay.
TEST_F(MeetingJournalTest, ALineCutShortOrUnreadableIsLeftOut) {
  const MeetingTranscript transcript = said({"first words", "second words"});
  const auto journal = write(pending, recording(), transcript);
  ASSERT_TRUE(journal);
  const std::string whole = readAll(journalPath(pending, *journal));
  const std::string header = whole.substr(0, whole.find('\n') + 1);
  const std::string first = whole.substr(header.size(), whole.find('\n', header.size()) + 1 - header.size());
  const std::string second = whole.substr(header.size() + first.size());
  ASSERT_EQ(header + first + second, whole);

  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> utterances;
  } cases[] = {
      {"whole", whole, {"first words", "second words"}},
      {"the last line without its line break", header + first + second.substr(0, second.size() - 1),
       {"first words"}},
      {"the last line cut in its middle", header + first + second.substr(0, second.size() / 2), {"first words"}},
      {"an unreadable line between two", header + first + "{\"text\":\n" + second, {"first words", "second words"}},
      {"only the first line", header, {}},
  };
  for (const auto& c : cases) {
    const auto contents = MeetingJournal::parse(c.text);
    ASSERT_TRUE(contents) << c.name;
    std::vector<std::string> texts;
    for (const auto& utterance : contents->transcript.utterances) texts.push_back(utterance.text);
    EXPECT_EQ(texts, c.utterances) << c.name;
  }
  EXPECT_FALSE(MeetingJournal::parse(header.substr(0, header.size() - 1))) << "a first line cut short";
  EXPECT_FALSE(MeetingJournal::parse("{\"journal\":1}\n" + first)) << "a first line without the recording";
}

// A journal whose writer has gone becomes a kept meeting of its account,
// under its own name, and is removed: a second recovery finds nothing. One
// whose writer still holds it is left alone, one whose meeting was kept
// already (the end came between the keeping and the removal) is only
// removed, and one without any utterance keeps nothing.
TEST_F(MeetingJournalTest, RecoveryKeepsEachLeftJournalOnce) {
  const MeetingTranscript transcript = said({"left by a crash", "cut off"});
  std::string leftName;
  {
    const auto left = write(pending, recording("user-2"), transcript);
    ASSERT_TRUE(left);
    leftName = left->keptName();
  }
  std::string keptAlreadyName;
  {
    const auto keptAlready = write(pending, recording(), said({"kept before the end"}));
    ASSERT_TRUE(keptAlready);
    keptAlreadyName = keptAlready->keptName();
    PendingMeetings::Entry entry;
    entry.payload.platform = "zoom";
    entry.meeting.title = "Kept already";
    ASSERT_TRUE(pending.keepAs(entry, keptAlreadyName).ok());
  }
  { ASSERT_TRUE(write(pending, recording(), MeetingTranscript(kStart))); }
  const auto held = write(pending, recording(), said({"still recording"}));
  ASSERT_TRUE(held);

  EXPECT_TRUE(MeetingJournal::recover(pending).empty());
  const auto entries = pending.load();
  ASSERT_EQ(entries.size(), 2u);
  const auto& recovered = entries[0].name == leftName ? entries[0] : entries[1];
  const auto& other = entries[0].name == leftName ? entries[1] : entries[0];
  EXPECT_EQ(recovered.name, leftName);
  EXPECT_EQ(recovered.accountId, "user-2");
  EXPECT_EQ(recovered.payload.title, "Standup");
  EXPECT_EQ(recovered.payload.platform, "zoom");
  EXPECT_EQ(recovered.payload.meetingUrl, "https://meet.example/x");
  EXPECT_EQ(recovered.payload.startedAt, "2026-01-01T00:00:00Z");
  EXPECT_EQ(recovered.payload.endedAt, "2026-01-01T00:00:01Z");
  EXPECT_EQ(recovered.payload.durationSeconds, 1);
  EXPECT_EQ(recovered.payload.speakers, transcript.speakers);
  EXPECT_EQ(recovered.payload.utterances, transcript.utterances);
  EXPECT_EQ(recovered.payload.plenumRecordingId, "recording-1");
  EXPECT_EQ(recovered.meeting, (SavedMeeting{"", "Standup", "zoom", 1, 6}));
  EXPECT_EQ(other.name, keptAlreadyName);
  EXPECT_EQ(other.meeting.title, "Kept already");

  // Only the held journal is left beside the kept meetings, and a second
  // recovery changes nothing.
  std::vector<std::string> expected{leftName, keptAlreadyName, journalPath(pending, *held).filename()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(pending.folder()), expected);
  EXPECT_TRUE(MeetingJournal::recover(pending).empty());
  EXPECT_EQ(namesIn(pending.folder()), expected);
  EXPECT_EQ(pending.load(), entries);
}

TEST_F(MeetingJournalTest, AJournalThatCannotBeReadIsLeftAndSaidSo) {
  ASSERT_TRUE(pending.makeFolder().ok());
  const auto damaged = dir.write("PendingMeetings/0000000000000001-x.journal", "not a journal\n{}\n");
  const auto faults = MeetingJournal::recover(pending);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("cannot be read"), std::string::npos) << faults[0];
  EXPECT_TRUE(std::filesystem::exists(damaged));
  EXPECT_TRUE(pending.load().empty());
}

}  // namespace
}  // namespace quill::journal_test
