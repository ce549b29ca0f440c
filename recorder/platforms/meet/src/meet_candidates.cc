#include "plenum/meet/meet_candidates.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>

#include "formats/indexeddb_key.h"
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

RecordState stateOf(const formats::LevelDBRecordView& record, std::size_t order) {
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

struct MeetCandidateScan::State {
  // The newest record of each database or store name so far (a tie going
  // to the one read later), and the stores they give, made again after a
  // name came.
  std::map<std::string, formats::LevelDBRecord, std::less<>> metadata;
  formats::MeetStores stores;
  bool storesStale = false;
  // The final stores, in a second pass.
  bool secondPass = false;
  // Each (database, store) a data record was told for, and what it was
  // told first; `mixed` when a later record of one was told otherwise.
  std::map<std::pair<std::uint64_t, std::uint64_t>, Store> told;
  bool mixed = false;
  std::size_t order = 0;
  IndexedDBScanResolution resolution;
  std::map<std::string, RecordState, std::less<>> states;

  formats::MeetStores storesOfMetadata() const {
    std::vector<formats::LevelDBRecord> records;
    records.reserve(metadata.size());
    for (const auto& [key, record] : metadata) records.push_back(record);
    return formats::MeetStores::fromSchema(formats::IndexedDBSchema::fromRecords(records));
  }

  void reset() {
    told.clear();
    mixed = false;
    order = 0;
    resolution = {};
    states.clear();
  }
};

MeetCandidateScan::MeetCandidateScan() : state_(std::make_unique<State>()) {}
MeetCandidateScan::~MeetCandidateScan() = default;
MeetCandidateScan::MeetCandidateScan(MeetCandidateScan&&) noexcept = default;
MeetCandidateScan& MeetCandidateScan::operator=(MeetCandidateScan&&) noexcept = default;

void MeetCandidateScan::add(const formats::LevelDBRecordView& record) {
  auto& s = *state_;
  const std::size_t order = s.order++;
  const auto prefix = formats::decodeIndexedDBKeyPrefix(record.key);
  if (!prefix) return;
  if (prefix->objectStoreId == 0 && prefix->indexId == 0) {
    if (s.secondPass) return;
    const auto kind = formats::classifyIndexedDBKey(record.key).kind;
    if (kind != formats::IndexedDBKeyInfo::Kind::databaseName &&
        kind != formats::IndexedDBKeyInfo::Kind::objectStoreName) {
      return;
    }
    auto known = s.metadata.find(record.key);
    if (known != s.metadata.end() && known->second.sequenceNumber > record.sequenceNumber) return;
    s.metadata.insert_or_assign(std::string(record.key), record.owned());
    s.storesStale = true;
    return;
  }
  if (s.storesStale) {
    s.stores = s.storesOfMetadata();
    s.storesStale = false;
  }
  const auto store = s.stores.storeOfDataKey(record.key);
  if (prefix->databaseId != 0 && prefix->objectStoreId != 0 && prefix->indexId == formats::kIndexedDBObjectStoreDataIndex) {
    auto [told, first] = s.told.try_emplace({prefix->databaseId, prefix->objectStoreId}, store);
    if (!first && told->second != store) s.mixed = true;
  }
  auto& resolution = s.resolution;
  if (store == Store::callControl) {
    ++resolution.ccfRecordCount;
    return;
  }
  if (store != Store::registrations) return;
  if (record.recordType == formats::LevelDBRecordType::deleted) ++resolution.cregTombstoneCount;
  auto known = s.states.find(record.key);
  if (known != s.states.end()) {
    if (!newerOrEqual(record.sequenceNumber, order, known->second)) return;
    known->second = stateOf(record, order);
    return;
  }
  s.states.emplace(std::string(record.key), stateOf(record, order));
}

bool MeetCandidateScan::needsSecondPass() {
  auto& s = *state_;
  if (s.secondPass) return false;
  const auto final = s.storesOfMetadata();
  bool exact = !s.mixed;
  for (const auto& [ids, store] : s.told) {
    if (final.storeOf(ids.first, ids.second) != store) exact = false;
  }
  if (exact) return false;
  s.stores = final;
  s.storesStale = false;
  s.secondPass = true;
  s.reset();
  return true;
}

IndexedDBScanResolution MeetCandidateScan::finish() {
  auto& s = *state_;
  IndexedDBScanResolution resolution = std::move(s.resolution);
  const auto& states = s.states;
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

IndexedDBScanResolution resolveCandidates(const std::vector<formats::LevelDBRecord>& records) {
  MeetCandidateScan scan;
  auto pass = [&] {
    for (const auto& record : records) {
      scan.add({record.recordType, record.key, record.value, record.sequenceNumber});
    }
  };
  pass();
  if (scan.needsSecondPass()) pass();
  return scan.finish();
}

}  // namespace plenum
