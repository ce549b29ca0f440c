#include "formats/leveldb_log.h"

#include <algorithm>

#include "formats/byte_cursor.h"
#include "formats/crc32c.h"

namespace formats {
namespace {

bool allZero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

std::optional<LevelDBPhysicalType> physicalType(std::uint8_t raw) {
  if (raw >= 1 && raw <= 4) return static_cast<LevelDBPhysicalType>(raw);
  return std::nullopt;
}

bool checksumMatches(std::uint32_t stored, char type, std::string_view payload) {
  const std::uint32_t crc = crc32cExtend(crc32c(std::string_view(&type, 1)), payload);
  return maskCrc32c(crc) == stored;
}

}  // namespace

LevelDBLogBlock parseLevelDBLogBlock(std::string_view block, bool isLastBlock, const LevelDBLogOptions& options) {
  LevelDBLogBlock result;
  // Only a block that the data ends in before its full size can be torn.
  const bool partial = isLastBlock && block.size() < kLevelDBLogBlockSize;
  std::size_t p = 0;
  bool stoppedEarly = false;
  while (block.size() - p >= kLevelDBLogHeaderSize) {
    const std::uint32_t checksum = loadLittle32(block.data() + p);
    const std::size_t length = loadLittle16(block.data() + p + 4);
    const auto rawType = static_cast<std::uint8_t>(block[p + 6]);
    p += kLevelDBLogHeaderSize;
    if (checksum == 0 && length == 0 && rawType == 0) {  // zero padding ends the block
      stoppedEarly = true;
      break;
    }
    const auto type = physicalType(rawType);
    if (!type) {
      result.isCorrupt = true;
      stoppedEarly = true;
      break;
    }
    if (block.size() - p < length) {
      if (partial) {
        result.tornTail = true;
        return result;
      }
      result.isCorrupt = true;
      stoppedEarly = true;
      break;
    }
    const auto payload = block.substr(p, length);
    p += length;
    if (options.verifyChecksums && !checksumMatches(checksum, static_cast<char>(rawType), payload)) {
      result.isCorrupt = true;
      stoppedEarly = true;
      break;
    }
    result.records.push_back({*type, payload});
  }
  const auto trailer = block.substr(p);
  if (!allZero(trailer)) {
    // Fewer than a header's bytes at the end of a partly written block: a
    // header the writer had not finished.
    if (partial && !stoppedEarly) {
      result.tornTail = true;
    } else {
      result.isCorrupt = true;
    }
  }
  return result;
}

LevelDBLogSplit forEachLevelDBLogicalRecord(std::string_view data, const LevelDBLogOptions& options,
                                            const std::function<void(std::string_view record)>& visit) {
  LevelDBLogSplit result;
  // Reassembles records of several fragments; reused, so it grows to the
  // largest such record once.
  std::string pending;
  bool inFragment = false;
  for (std::size_t offset = 0; offset < data.size(); offset += kLevelDBLogBlockSize) {
    const auto block = data.substr(offset, kLevelDBLogBlockSize);
    const bool last = offset + block.size() >= data.size();
    auto parsed = parseLevelDBLogBlock(block, last, options);
    result.isCorrupt = result.isCorrupt || parsed.isCorrupt;
    result.tornTail = result.tornTail || parsed.tornTail;
    for (const auto& record : parsed.records) {
      switch (record.type) {
        case LevelDBPhysicalType::full:
          if (inFragment) result.isCorrupt = true;
          pending.clear();
          inFragment = false;
          visit(record.payload);  // straight from the data
          break;
        case LevelDBPhysicalType::first:
          if (inFragment) result.isCorrupt = true;
          pending.clear();
          // At least one more block's fragment follows.
          pending.reserve(record.payload.size() + kLevelDBLogBlockSize);
          pending.append(record.payload);
          inFragment = true;
          break;
        case LevelDBPhysicalType::middle:
          if (!inFragment) result.isCorrupt = true;
          pending.append(record.payload);
          break;
        case LevelDBPhysicalType::last:
          if (!inFragment) result.isCorrupt = true;
          pending.append(record.payload);
          visit(pending);
          pending.clear();
          inFragment = false;
          break;
      }
    }
  }
  // A record whose last fragment never came: the writer was still at it.
  if (inFragment) result.tornTail = true;
  return result;
}

LevelDBLogicalRecords splitLevelDBLogicalRecords(std::string_view data, const LevelDBLogOptions& options) {
  LevelDBLogicalRecords result;
  const auto split =
      forEachLevelDBLogicalRecord(data, options, [&](std::string_view record) { result.records.emplace_back(record); });
  result.isCorrupt = split.isCorrupt;
  result.tornTail = split.tornTail;
  return result;
}

LevelDBLogicalRecords readLevelDBLogicalRecords(const std::filesystem::path& path, const FileReadLimits& limits,
                                                const LevelDBLogOptions& options) {
  auto bytes = readFileBytes(path, limits);
  if (!bytes) {
    LevelDBLogicalRecords failed;
    failed.isCorrupt = true;
    failed.readError = bytes.error().message;
    return failed;
  }
  return splitLevelDBLogicalRecords(*bytes, options);
}

namespace {

// Walks a write batch's entries, calling `visit` with each; false when the
// batch does not decode (some entries may have been visited by then).
template <class Visit>
bool walkWriteBatch(std::string_view batch, Visit&& visit) {
  if (batch.size() < 12) return false;
  const std::uint64_t sequence = loadLittle64(batch.data());
  const std::uint32_t count = loadLittle32(batch.data() + 8);
  if (count > 0 && sequence > UINT64_MAX - (count - 1)) return false;
  ByteCursor cursor(batch.substr(12));
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto tag = cursor.readByte();
    if (!tag || *tag > 1) return false;
    const auto key = cursor.readLengthPrefixed();
    if (!key) return false;
    std::string_view value;
    if (*tag == 1) {
      const auto bytes = cursor.readLengthPrefixed();
      if (!bytes) return false;
      value = *bytes;
    }
    visit(LevelDBRecordView{*tag == 1 ? LevelDBRecordType::value : LevelDBRecordType::deleted, *key, value,
                            sequence + i});
  }
  return cursor.atEnd();
}

}  // namespace

bool forEachLevelDBWriteBatchRecord(std::string_view batch,
                                    const std::function<void(const LevelDBRecordView&)>& visit) {
  // Checked whole first, so that a batch that fails gives nothing.
  if (!walkWriteBatch(batch, [](const LevelDBRecordView&) {})) return false;
  walkWriteBatch(batch, visit);
  return true;
}

bool decodeLevelDBWriteBatch(std::string_view batch, std::vector<LevelDBRecord>& out) {
  const std::size_t before = out.size();
  if (walkWriteBatch(batch, [&](const LevelDBRecordView& record) { out.push_back(record.owned()); })) return true;
  out.resize(before);
  return false;
}

LevelDBLogSplit forEachLevelDBLogRecord(std::string_view data, const LevelDBLogOptions& options,
                                        const std::function<void(const LevelDBRecordView&)>& visit) {
  // Each batch is walked as it is found: no copy of the log's batches.
  bool badBatch = false;
  auto split = forEachLevelDBLogicalRecord(data, options, [&](std::string_view batch) {
    if (!forEachLevelDBWriteBatchRecord(batch, visit)) badBatch = true;
  });
  split.isCorrupt = split.isCorrupt || badBatch;
  return split;
}

LevelDBLogReadResult decodeLevelDBLog(std::string_view data, const LevelDBLogOptions& options) {
  LevelDBLogReadResult result;
  const auto split =
      forEachLevelDBLogRecord(data, options, [&](const LevelDBRecordView& record) { result.records.push_back(record.owned()); });
  result.isCorrupt = split.isCorrupt;
  result.tornTail = split.tornTail;
  return result;
}

LevelDBLogReadResult parseLevelDBLog(const std::filesystem::path& path, const FileReadLimits& limits,
                                     const LevelDBLogOptions& options) {
  auto bytes = readFileBytes(path, limits);
  if (!bytes) {
    LevelDBLogReadResult failed;
    failed.isCorrupt = true;
    failed.readError = bytes.error().message;
    return failed;
  }
  return decodeLevelDBLog(*bytes, options);
}

}  // namespace formats
