#pragma once
// Builders of LevelDB bytes for tests of the readers: physical log records,
// write batches, logs split into blocks the way LevelDB's writer splits
// them, table blocks and small tables. Checksums are computed with our own
// CRC-32C, which the CRC tests pin to known values and libleveldb's files.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/crc32c.h"
#include "formats/leveldb_log.h"
#include "formats/leveldb_table.h"

namespace formats::testsupport {

inline void putFixed32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void putFixed64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void putVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
inline void putLengthPrefixed(std::string& out, std::string_view bytes) {
  putVarint(out, bytes.size());
  out.append(bytes);
}

// A physical record: checksum, length, type, payload.
inline std::string physicalRecord(std::uint8_t type, std::string_view payload) {
  const char typeByte = static_cast<char>(type);
  std::string out;
  putFixed32(out, maskCrc32c(crc32cExtend(crc32c(std::string_view(&typeByte, 1)), payload)));
  out.push_back(static_cast<char>(payload.size() & 0xFF));
  out.push_back(static_cast<char>(payload.size() >> 8));
  out.push_back(typeByte);
  out.append(payload);
  return out;
}

struct BatchEntry {
  bool isPut = true;
  std::string key;
  std::string value;
};

inline std::string writeBatch(std::uint64_t sequence, const std::vector<BatchEntry>& entries) {
  std::string out;
  putFixed64(out, sequence);
  putFixed32(out, static_cast<std::uint32_t>(entries.size()));
  for (const auto& e : entries) {
    out.push_back(e.isPut ? 1 : 0);
    putLengthPrefixed(out, e.key);
    if (e.isPut) putLengthPrefixed(out, e.value);
  }
  return out;
}

// Logical records laid out as LevelDB's log writer does: fragments across
// blocks, zero padding when fewer than 7 bytes are left in a block.
inline std::string logOf(const std::vector<std::string>& records) {
  std::string out;
  for (const auto& record : records) {
    std::string_view left = record;
    bool begin = true;
    do {
      std::size_t room = kLevelDBLogBlockSize - out.size() % kLevelDBLogBlockSize;
      if (room < kLevelDBLogHeaderSize) {
        out.append(room, '\0');
        room = kLevelDBLogBlockSize;
      }
      const std::size_t take = std::min(left.size(), room - kLevelDBLogHeaderSize);
      const bool end = take == left.size();
      const std::uint8_t type = begin && end ? 1 : begin ? 2 : end ? 4 : 3;
      out += physicalRecord(type, left.substr(0, take));
      left.remove_prefix(take);
      begin = false;
    } while (!left.empty());
  }
  return out;
}

// A table block with its trailer (compression type and masked checksum).
inline std::string tableBlock(std::string_view contents, std::uint8_t compression = 0) {
  std::string out(contents);
  out.push_back(static_cast<char>(compression));
  putFixed32(out, maskCrc32c(crc32c(out)));
  return out;
}

// Block contents without prefix compression: every entry has a restart point.
inline std::string blockContents(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  std::vector<std::uint32_t> restarts;
  for (const auto& [key, value] : entries) {
    restarts.push_back(static_cast<std::uint32_t>(out.size()));
    putVarint(out, 0);
    putVarint(out, key.size());
    putVarint(out, value.size());
    out += key;
    out += value;
  }
  if (restarts.empty()) restarts.push_back(0);
  for (auto r : restarts) putFixed32(out, r);
  putFixed32(out, static_cast<std::uint32_t>(restarts.size()));
  return out;
}

inline std::string internalKey(std::string_view userKey, std::uint64_t sequence, std::uint8_t type) {
  std::string out(userKey);
  putFixed64(out, (sequence << 8) | type);
  return out;
}

// A table of the given data blocks (each a list of entries with internal
// keys), with an empty meta-index block.
inline std::string tableOf(const std::vector<std::vector<std::pair<std::string, std::string>>>& dataBlocks) {
  std::string file;
  std::vector<std::pair<std::string, std::string>> index;
  for (const auto& entries : dataBlocks) {
    const std::uint64_t offset = file.size();
    const std::string contents = blockContents(entries);
    file += tableBlock(contents);
    std::string handle;
    putVarint(handle, offset);
    putVarint(handle, contents.size());
    index.emplace_back(entries.empty() ? std::string("k") : entries.back().first, handle);
  }
  const std::uint64_t metaOffset = file.size();
  const std::string meta = blockContents({});
  file += tableBlock(meta);
  const std::uint64_t indexOffset = file.size();
  const std::string indexContents = blockContents(index);
  file += tableBlock(indexContents);
  std::string footer;
  putVarint(footer, metaOffset);
  putVarint(footer, meta.size());
  putVarint(footer, indexOffset);
  putVarint(footer, indexContents.size());
  footer.resize(40, '\0');
  putFixed64(footer, kLevelDBTableMagic);
  return file + footer;
}

}  // namespace formats::testsupport
