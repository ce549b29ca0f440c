#include <cstdio>

#include "base/json_writer.h"
#include "dump_commands.h"
#include "formats/hex.h"
#include "formats/indexeddb_folder.h"

namespace formatdump {

int dumpIndexedDB(const std::filesystem::path& folder, Output& out) {
  auto read = formats::readIndexedDBFolder(folder);
  if (!read) return out.fail(read.error().message);
  int undecodable = 0;
  for (const auto& record : read->records) {
    base::JsonWriter line;
    line.beginObject()
        .member("database", record.databaseName)
        .member("databaseId", record.databaseId)
        .member("store", record.objectStoreName)
        .member("storeId", record.objectStoreId)
        .key("key")
        .raw(record.key.toJson())
        .member("sequence", record.sequenceNumber)
        .member("file", record.file);
    if (record.value.value) {
      line.member("compressed", record.value.value->compressed).key("value").raw(record.value.value->json);
    } else {
      ++undecodable;
      line.member("undecodable", record.value.problem).member("raw", formats::toHex(record.storedValue));
    }
    line.endObject();
    out.line(line.str());
  }
  if (undecodable > 0) std::fprintf(stderr, "formatdump: %d values could not be decoded\n", undecodable);
  return out.finish(*read);
}

}  // namespace formatdump
