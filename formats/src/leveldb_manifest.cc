#include "formats/leveldb_manifest.h"

#include "formats/byte_cursor.h"
#include "formats/leveldb_log.h"

namespace formats {
namespace {

enum Tag : std::uint64_t {
  kComparator = 1,
  kLogNumber = 2,
  kNextFileNumber = 3,
  kLastSequence = 4,
  kCompactPointer = 5,
  kDeletedFile = 6,
  kNewFile = 7,
  kPreviousLogNumber = 9,
};

}  // namespace

bool applyLevelDBVersionEdit(std::string_view edit, LevelDBManifestState& state) {
  ByteCursor cursor(edit);
  while (!cursor.atEnd()) {
    const auto tag = cursor.readVarint64();
    if (!tag) return false;
    switch (*tag) {
      case kComparator: {
        const auto name = cursor.readLengthPrefixed();
        if (!name) return false;
        state.comparator = std::string(*name);
        break;
      }
      case kLogNumber: {
        const auto number = cursor.readVarint64();
        if (!number) return false;
        state.logNumber = *number;
        break;
      }
      case kNextFileNumber:
      case kLastSequence:
        if (!cursor.readVarint64()) return false;
        break;
      case kCompactPointer:
        if (!cursor.readVarint64() || !cursor.readLengthPrefixed()) return false;
        break;
      case kDeletedFile: {
        const auto level = cursor.readVarint64();
        const auto number = level ? cursor.readVarint64() : std::nullopt;
        if (!number) return false;
        state.liveTableFileNumbers.erase(*number);
        break;
      }
      case kNewFile: {
        const auto level = cursor.readVarint64();
        const auto number = level ? cursor.readVarint64() : std::nullopt;
        const auto size = number ? cursor.readVarint64() : std::nullopt;
        if (!size || !cursor.readLengthPrefixed() || !cursor.readLengthPrefixed()) return false;
        state.liveTableFileNumbers.insert(*number);
        break;
      }
      case kPreviousLogNumber: {
        const auto number = cursor.readVarint64();
        if (!number) return false;
        state.previousLogNumber = *number;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

LevelDBManifestReadResult decodeLevelDBManifest(std::string_view data) {
  auto logical = splitLevelDBLogicalRecords(data);
  LevelDBManifestReadResult result;
  result.tornTail = logical.tornTail;
  if (logical.isCorrupt) {
    result.problem = "the manifest is corrupt";
    return result;
  }
  if (logical.records.empty()) {
    result.problem = "the manifest holds no version edit";
    return result;
  }
  LevelDBManifestState state;
  for (const auto& edit : logical.records) {
    if (!applyLevelDBVersionEdit(edit, state)) {
      result.problem = "a version edit does not decode";
      return result;
    }
  }
  result.state = std::move(state);
  return result;
}

LevelDBManifestReadResult readLevelDBManifest(const std::filesystem::path& path, const FileReadLimits& limits) {
  auto bytes = readFileBytes(path, limits);
  if (!bytes) {
    LevelDBManifestReadResult failed;
    failed.problem = bytes.error().message;
    return failed;
  }
  return decodeLevelDBManifest(*bytes);
}

std::optional<LevelDBManifestState> parseLevelDBManifest(const std::filesystem::path& path) {
  auto result = readLevelDBManifest(path);
  if (result.tornTail) return std::nullopt;
  return std::move(result.state);
}

}  // namespace formats
