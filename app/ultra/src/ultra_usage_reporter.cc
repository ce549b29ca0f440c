#include "quill/ultra/ultra_usage_reporter.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/executor.h"
#include "base/http_client.h"
#include "base/json.h"
#include "platform/settings_store.h"

namespace quill {

namespace {

using Json = nlohmann::json;

// 2001-01-01 00:00:00 UTC, the reference date of the stored "at".
constexpr std::chrono::seconds kReferenceDate{978307200};

double secondsSinceReference(base::SystemTime time) {
  return std::chrono::duration<double>(time.time_since_epoch() - kReferenceDate).count();
}

base::SystemTime fromSecondsSinceReference(double seconds) {
  return base::SystemTime(kReferenceDate +
                          std::chrono::duration_cast<base::SystemTime::duration>(std::chrono::duration<double>(seconds)));
}

Json entryJson(const UltraUsageReporter::Entry& entry, Json at) {
  Json json{{"words", entry.words}, {"durationMs", entry.durationMs}, {"at", std::move(at)}};
  if (entry.text) json["text"] = *entry.text;
  return json;
}

}  // namespace

UltraUsageReporter::UltraUsageReporter(Services services) : services_(std::move(services)) {}

std::int64_t UltraUsageReporter::wordCount(std::string_view text) {
  std::int64_t words = 0;
  bool inWord = false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  return words;
}

std::string UltraUsageReporter::encodeQueue(const std::vector<Entry>& entries) {
  Json array = Json::array();
  for (const auto& entry : entries) array.push_back(entryJson(entry, secondsSinceReference(entry.at)));
  return base::json::serialize(array);
}

std::optional<std::vector<UltraUsageReporter::Entry>> UltraUsageReporter::decodeQueue(std::string_view json) {
  auto parsed = base::json::parse(json);
  if (!parsed.ok() || !parsed->is_array()) return std::nullopt;
  std::vector<Entry> entries;
  for (const auto& item : parsed.value()) {
    auto words = base::json::getInt(item, "words");
    auto duration = base::json::getInt(item, "durationMs");
    auto at = base::json::getDouble(item, "at");
    if (!words || !duration || !at || !std::isfinite(*at)) return std::nullopt;
    Entry entry{*words, *duration, fromSecondsSinceReference(*at), std::nullopt};
    if (const Json* text = base::json::getMember(item, "text"); text && !text->is_null()) {
      if (!text->is_string()) return std::nullopt;
      entry.text = text->get<std::string>();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string UltraUsageReporter::encodeUpload(const std::vector<Entry>& entries) {
  Json array = Json::array();
  for (const auto& entry : entries) array.push_back(entryJson(entry, base::iso8601Utc(entry.at)));
  return base::json::serialize(Json{{"entries", std::move(array)}});
}

std::vector<UltraUsageReporter::Entry> UltraUsageReporter::loadPending() const {
  auto data = services_.settings->dataValue(kPendingUsageKey);
  if (!data) return {};
  auto entries = decodeQueue(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  return entries.value_or(std::vector<Entry>{});
}

void UltraUsageReporter::save(const std::vector<Entry>& entries) {
  const std::string json = encodeQueue(entries);
  services_.settings->set(kPendingUsageKey, platform::Bytes(json.begin(), json.end()));
}

void UltraUsageReporter::enqueue(std::string_view text, double durationSeconds) {
  const std::int64_t words = wordCount(text);
  if (words == 0) return;
  std::vector<Entry> queue = loadPending();
  queue.push_back(Entry{words, static_cast<std::int64_t>(std::trunc(durationSeconds * 1000.0)),
                        services_.clock->now(), std::string(text)});
  if (queue.size() > kQueueLimit) queue.erase(queue.begin(), queue.end() - static_cast<std::ptrdiff_t>(kQueueLimit));
  save(queue);
}

std::int64_t UltraUsageReporter::pendingWordCount() const {
  std::int64_t total = 0;
  for (const auto& entry : loadPending()) total += entry.words;
  return total;
}

void UltraUsageReporter::removeSent(const std::vector<Entry>& sent) {
  std::vector<Entry> queue = loadPending();
  for (const auto& entry : sent) {
    if (auto it = std::find(queue.begin(), queue.end(), entry); it != queue.end()) queue.erase(it);
  }
  save(queue);
}

void UltraUsageReporter::flush(const std::string& accessToken, std::function<void(std::size_t)> done) {
  base::Executor& main = *services_.mainQueue;
  auto finish = [&main, done = std::move(done)](std::size_t accepted) {
    if (done) main.async([done, accepted] { done(accepted); });
  };
  if (isFlushing_) return finish(0);
  std::vector<Entry> batch = loadPending();
  if (batch.empty()) return finish(0);
  isFlushing_ = true;

  base::HttpRequest request = base::HttpRequest::post(services_.apiBaseURL + kPath,
                                                      base::HttpBody::bytes(encodeUpload(batch), "application/json"));
  request.timeout = std::chrono::seconds(60);
  request.headers.set("Content-Type", "application/json");
  request.headers.set("Authorization", "Bearer " + accessToken);
  std::weak_ptr<const bool> alive = alive_;
  services_.http->start(std::move(request), main,
                        [this, alive, batch = std::move(batch), finish](base::HttpResult result) {
                          if (alive.expired()) return;
                          const std::string n = std::to_string(batch.size());
                          std::size_t accepted = 0;
                          if (!result.ok()) {
                            printLine(services_.print, "⚠️ [Ultra] Usage flush failed: " + result.error().message +
                                                           " — keeping " + n + " entries queued");
                          } else if (const int status = result->status; status >= 200 && status < 300) {
                            removeSent(batch);
                            accepted = batch.size();
                          } else if (status == 400 || status == 422) {
                            removeSent(batch);
                            printLine(services_.print, "⚠️ [Ultra] Usage batch rejected (" + std::to_string(status) +
                                                           ") — discarding " + n + " entries");
                          } else {
                            printLine(services_.print, "⚠️ [Ultra] Usage flush failed (" + std::to_string(status) +
                                                           ") — keeping " + n + " entries queued");
                          }
                          isFlushing_ = false;
                          finish(accepted);
                        });
}

}  // namespace quill
