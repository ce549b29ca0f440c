#include "formats/leveldb_table.h"

#include "formats/byte_cursor.h"
#include "formats/crc32c.h"
#include "formats/snappy.h"

namespace formats {
namespace {

struct BlockHandle {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

std::optional<BlockHandle> readHandle(ByteCursor& cursor) {
  const auto offset = cursor.readVarintLength();
  const auto size = offset ? cursor.readVarintLength() : std::nullopt;
  if (!size) return std::nullopt;
  return BlockHandle{*offset, *size};
}

// The block and its trailer, when they lie inside the file.
std::optional<std::string_view> blockBytes(std::string_view file, const BlockHandle& handle) {
  const std::uint64_t fileSize = file.size();
  if (handle.size > fileSize - kLevelDBBlockTrailerSize) return std::nullopt;
  if (handle.offset > fileSize - kLevelDBBlockTrailerSize - handle.size) return std::nullopt;
  return file.substr(handle.offset, handle.size + kLevelDBBlockTrailerSize);
}

LevelDBTableReadResult corrupt(std::string problem) {
  LevelDBTableReadResult result;
  result.isCorrupt = true;
  result.problem = std::move(problem);
  return result;
}

// The block's contents: a view of `raw` when stored plainly, else a view of
// `scratch`, which holds the decompressed bytes.
std::optional<std::string_view> decodeBlock(std::string_view raw, std::string& scratch) {
  if (raw.size() < kLevelDBBlockTrailerSize) return std::nullopt;
  const auto contents = raw.substr(0, raw.size() - kLevelDBBlockTrailerSize);
  const char type = raw[contents.size()];
  const std::uint32_t stored = loadLittle32(raw.data() + contents.size() + 1);
  const std::uint32_t crc = crc32cExtend(crc32c(contents), std::string_view(&type, 1));
  if (maskCrc32c(crc) != stored) return std::nullopt;
  if (type == 0) return contents;
  if (type == 1 && snappyDecompress(contents, scratch) == SnappyStatus::ok) return std::string_view(scratch);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> decodeLevelDBTableBlock(std::string_view raw) {
  std::string scratch;
  const auto contents = decodeBlock(raw, scratch);
  if (!contents) return std::nullopt;
  return std::string(*contents);
}

std::vector<std::pair<std::string, std::string>> parseLevelDBBlockEntries(std::string_view contents) {
  std::vector<std::pair<std::string, std::string>> entries;
  forEachLevelDBBlockEntry(contents, [&](std::string_view key, std::string_view value) {
    entries.emplace_back(std::string(key), std::string(value));
  });
  return entries;
}

LevelDBTableWalk forEachLevelDBTableRecord(std::string_view file,
                                           const std::function<void(const LevelDBRecordView&)>& visit) {
  LevelDBTableWalk walk;
  auto markCorrupt = [&](const char* problem) {
    if (!walk.problem) walk.problem = problem;
    walk.isCorrupt = true;
  };
  if (file.size() < kLevelDBFooterSize) {
    markCorrupt("the table is shorter than its footer");
    return walk;
  }
  if (loadLittle64(file.data() + file.size() - 8) != kLevelDBTableMagic) {
    markCorrupt("the table's magic number is wrong");
    return walk;
  }
  ByteCursor footer(file.substr(file.size() - kLevelDBFooterSize, kLevelDBFooterSize - 8));
  const auto metaIndex = readHandle(footer);
  const auto index = metaIndex ? readHandle(footer) : std::nullopt;
  if (!index) {
    markCorrupt("the table's footer does not decode");
    return walk;
  }
  const auto indexBytes = blockBytes(file, *index);
  if (!indexBytes) {
    markCorrupt("the index block lies outside the table");
    return walk;
  }
  std::string indexScratch;
  const auto indexBlock = decodeBlock(*indexBytes, indexScratch);
  if (!indexBlock) {
    markCorrupt("the index block does not decode");
    return walk;
  }
  std::string previousUserKey;
  bool havePrevious = false;
  std::string blockScratch;
  forEachLevelDBBlockEntry(*indexBlock, [&](std::string_view, std::string_view handleBytes) {
    ByteCursor cursor(handleBytes);
    const auto handle = readHandle(cursor);
    if (!handle) return markCorrupt("a data block handle does not decode");
    const auto bytes = blockBytes(file, *handle);
    if (!bytes) return markCorrupt("a data block lies outside the table");
    const auto block = decodeBlock(*bytes, blockScratch);
    if (!block) return markCorrupt("a data block does not decode");
    forEachLevelDBBlockEntry(*block, [&](std::string_view key, std::string_view value) {
      if (key.size() < 8) return;
      const auto userKey = key.substr(0, key.size() - 8);
      if (havePrevious && userKey == previousUserKey) return;
      previousUserKey.assign(userKey);
      havePrevious = true;
      const std::uint64_t trailer = loadLittle64(key.data() + userKey.size());
      const auto type = levelDBRecordTypeFromRaw(static_cast<std::uint8_t>(trailer & 0xFFu));
      if (!type) return;
      visit(LevelDBRecordView{*type, userKey, value, trailer >> 8});
    });
  });
  return walk;
}

LevelDBTableReadResult decodeLevelDBTable(std::string_view file) {
  LevelDBTableReadResult result;
  const auto walk =
      forEachLevelDBTableRecord(file, [&](const LevelDBRecordView& record) { result.records.push_back(record.owned()); });
  result.isCorrupt = walk.isCorrupt;
  result.problem = walk.problem;
  return result;
}

LevelDBTableReadResult readLevelDBTable(const std::filesystem::path& path, const FileReadLimits& limits) {
  auto bytes = readFileBytes(path, limits);
  if (!bytes) {
    auto failed = corrupt(bytes.error().message);
    failed.readError = bytes.error().message;
    return failed;
  }
  return decodeLevelDBTable(*bytes);
}

}  // namespace formats
