// formatdump: prints what the format readers see, one JSON object a line.
//
//   formatdump leveldb DIR     each live record of a LevelDB folder: user key
//                              and value in hex, sequence number, type, file
//   formatdump indexeddb DIR   the records of an IndexedDB folder decoded:
//                              database and object store (names resolved),
//                              key and value
//   formatdump session FILE    a browser session file: windows, their tabs,
//                              navigations and groups
//
// Exit status: 0 sound, 1 damaged (what could be read is printed), 2
// unreadable or a usage error; the reason goes to standard error.

#include <cstdio>
#include <cstring>

#include "dump_commands.h"

int main(int argc, char** argv) {
  formatdump::Output out;
  if (argc != 3) {
    std::fprintf(stderr, "usage: formatdump leveldb DIR | indexeddb DIR | session FILE\n");
    return 2;
  }
  const std::filesystem::path target = argv[2];
  if (std::strcmp(argv[1], "leveldb") == 0) return formatdump::dumpLevelDB(target, out);
  if (std::strcmp(argv[1], "indexeddb") == 0) return formatdump::dumpIndexedDB(target, out);
  if (std::strcmp(argv[1], "session") == 0) return formatdump::dumpSession(target, out);
  std::fprintf(stderr, "formatdump: unknown command \"%s\"\n", argv[1]);
  return 2;
}
