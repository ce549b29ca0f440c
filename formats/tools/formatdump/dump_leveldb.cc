#include "dump_commands.h"

#include <cstdio>

#include "base/json_writer.h"
#include "formats/leveldb_folder.h"

namespace formatdump {

std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

int dumpLevelDB(const std::filesystem::path& folder, Output& out) {
  auto read = formats::readLevelDBFolder(folder);
  if (!read) return out.fail(read.error().message);
  for (auto i : formats::liveLevelDBRecords(read->records)) {
    const auto& record = read->records[i];
    base::JsonWriter line;
    line.beginObject()
        .member("key", hex(record.key))
        .member("value", hex(record.value))
        .member("sequence", record.sequenceNumber)
        .member("type", formats::toString(record.recordType))
        .member("file", read->files[read->sources[i]])
        .endObject();
    out.line(line.str());
  }
  return out.finish(*read);
}

}  // namespace formatdump
