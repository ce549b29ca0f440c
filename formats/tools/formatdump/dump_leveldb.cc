#include "dump_commands.h"

#include <cstdio>

#include "base/json_writer.h"
#include "formats/hex.h"
#include "formats/leveldb_folder.h"

namespace formatdump {

int dumpLevelDB(const std::filesystem::path& folder, Output& out) {
  auto read = formats::readLevelDBFolder(folder);
  if (!read) return out.fail(read.error().message);
  for (auto i : formats::liveLevelDBRecords(read->records)) {
    const auto& record = read->records[i];
    base::JsonWriter line;
    line.beginObject()
        .member("key", formats::toHex(record.key))
        .member("value", formats::toHex(record.value))
        .member("sequence", record.sequenceNumber)
        .member("type", formats::toString(record.recordType))
        .member("file", read->files[read->sources[i]])
        .endObject();
    out.line(line.str());
  }
  return out.finish(*read);
}

}  // namespace formatdump
