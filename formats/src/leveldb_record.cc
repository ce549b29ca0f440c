#include "formats/leveldb_record.h"

namespace formats {

std::optional<LevelDBRecordType> levelDBRecordTypeFromRaw(std::uint8_t raw) {
  if (raw == 0) return LevelDBRecordType::deleted;
  if (raw == 1) return LevelDBRecordType::value;
  return std::nullopt;
}

std::string_view toString(LevelDBRecordType type) {
  return type == LevelDBRecordType::deleted ? "deleted" : "value";
}

}  // namespace formats
