#pragma once
// LevelDBRecord: one decoded entry of a LevelDB log or table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace formats {

enum class LevelDBRecordType : std::uint8_t {
  deleted = 0,
  value = 1,
};

// The type of a raw type byte (0 or 1); any other byte has none.
std::optional<LevelDBRecordType> levelDBRecordTypeFromRaw(std::uint8_t raw);
std::string_view toString(LevelDBRecordType type);

struct LevelDBRecord {
  LevelDBRecordType recordType = LevelDBRecordType::value;
  std::string key;    // the user key, exactly as stored
  std::string value;  // empty for a deletion from a log
  std::uint64_t sequenceNumber = 0;

  bool operator==(const LevelDBRecord&) const = default;
};

// A record as a reader walks it: the key and value are views into the
// reader's buffers, valid only during the call that hands it over.
struct LevelDBRecordView {
  LevelDBRecordType recordType = LevelDBRecordType::value;
  std::string_view key;
  std::string_view value;
  std::uint64_t sequenceNumber = 0;

  LevelDBRecord owned() const { return {recordType, std::string(key), std::string(value), sequenceNumber}; }
};

}  // namespace formats
