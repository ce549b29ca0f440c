#include "plenum/meet/meet_candidates.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>

#include "formats/indexeddb_value.h"
#include "formats/meet_registrations.h"
#include "plenum/meet/meet_urls.h"

namespace plenum {

namespace {

using Store = formats::MeetStores::Store;

// The newest state of one client registration record.
struct RecordState {
  std::uint64_t sequenceNumber = 0;
  std::size_t order = 0;
  bool deleted = false;
  std::optional<std::string> problem;  // the value did not decode
  std::vector<formats::MeetRegistration> registrations;
};

bool newerOrEqual(std::uint64_t sequence, std::size_t order, const RecordState& than) {
  return std::tie(sequence, order) >= std::tie(than.sequenceNumber, than.order);
}

RecordState stateOf(const formats::LevelDBRecord& record, std::size_t order) {
  RecordState state{record.sequenceNumber, order, record.recordType == formats::LevelDBRecordType::deleted, {}, {}};
  if (state.deleted) return state;
  auto decoded = formats::decodeIndexedDBValue(record.value);
  if (!decoded.value) {
    state.problem = decoded.problem.empty() ? "undecodable" : decoded.problem;
    return state;
  }
  state.registrations = formats::meetRegistrationsInValue(decoded.value->json);
  return state;
}

GoogleMeetIndexedDBResult toResult(const formats::MeetRegistration& registration) {
  return {registration.clientId, registration.spaceId, registration.meetingCode, registration.title};
}

std::string diagnosticsOf(const std::vector<GoogleMeetIndexedDBResult>& candidates) {
  std::string text = "richCregs=[";
  for (std::size_t i = 0; i < candidates.size() && i < 4; ++i) {
    if (i > 0) text += ",";
    text += candidates[i].meetingCode + "(" + candidates[i].clientId.substr(0, 8) + ")";
  }
  if (candidates.size() > 4) text += ",...";
  return text + "]";
}

}  // namespace

std::string meetingUrl(const GoogleMeetIndexedDBResult& result) { return kMeetWebBaseUrl + result.meetingCode; }

IndexedDBScanResolution resolveCandidates(const std::vector<formats::LevelDBRecord>& records) {
  const auto stores = formats::MeetStores::fromSchema(formats::IndexedDBSchema::fromRecords(records));
  IndexedDBScanResolution resolution;
  std::map<std::string_view, RecordState> states;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& record = records[i];
    const auto store = stores.storeOfDataKey(record.key);
    if (store == Store::callControl) {
      ++resolution.ccfRecordCount;
      continue;
    }
    if (store != Store::registrations) continue;
    if (record.recordType == formats::LevelDBRecordType::deleted) ++resolution.cregTombstoneCount;
    auto known = states.find(record.key);
    if (known != states.end() && !newerOrEqual(record.sequenceNumber, i, known->second)) continue;
    states.insert_or_assign(record.key, stateOf(record, i));
  }

  // Per client, the registration of the newest record that holds it.
  struct Kept {
    GoogleMeetIndexedDBResult result;
    std::uint64_t sequenceNumber;
    std::size_t order;
  };
  std::map<std::string, Kept> kept;
  std::optional<std::string> problem;
  int undecodable = 0;
  for (const auto& [key, state] : states) {
    if (state.problem) {
      ++undecodable;
      if (!problem) problem = state.problem;
    }
    for (const auto& registration : state.registrations) {
      auto [slot, inserted] = kept.try_emplace(registration.clientId, Kept{toResult(registration), state.sequenceNumber, state.order});
      if (!inserted && std::tie(state.sequenceNumber, state.order) > std::tie(slot->second.sequenceNumber, slot->second.order)) {
        slot->second = Kept{toResult(registration), state.sequenceNumber, state.order};
      }
    }
  }
  std::vector<Kept> ordered;
  for (auto& [id, entry] : kept) ordered.push_back(std::move(entry));
  std::stable_sort(ordered.begin(), ordered.end(), [](const Kept& a, const Kept& b) {
    return std::tie(a.sequenceNumber, a.order) > std::tie(b.sequenceNumber, b.order);
  });
  for (auto& entry : ordered) resolution.candidates.push_back(std::move(entry.result));

  const auto n = resolution.candidates.size();
  if (n > 0) {
    resolution.outcome = "candidates(" + std::to_string(n) + ")";
    resolution.diagnostics = diagnosticsOf(resolution.candidates);
  } else if (problem) {
    resolution.outcome = "undecodable_creg(values=" + std::to_string(undecodable) + ")";
    resolution.undecodable = problem;
  } else {
    resolution.outcome = "no_rich_creg(records_scanned=" + std::to_string(resolution.ccfRecordCount) + ")";
  }
  return resolution;
}

}  // namespace plenum
