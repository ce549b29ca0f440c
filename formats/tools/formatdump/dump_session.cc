#include "base/json_writer.h"
#include "dump_commands.h"
#include "formats/session_file.h"

namespace formatdump {

int dumpSession(const std::filesystem::path& file, Output& out) {
  auto state = formats::readSessionFile(file);
  if (!state) {
    return out.fail(file.string() + ": " + state.error().description());
  }
  for (const auto& window : state->windows) {
    base::JsonWriter line;
    line.beginObject()
        .member("window", window.id)
        .member("active", window.active)
        .member("deleted", window.deleted)
        .key("tabs")
        .beginArray();
    for (const auto& tab : window.tabs) {
      line.beginObject()
          .member("tab", tab.id)
          .member("index", tab.indexInWindow)
          .member("active", tab.active)
          .member("deleted", tab.deleted)
          .member("url", tab.url)
          .member("title", tab.title)
          .key("groupToken");
      if (tab.groupToken) {
        line.value(*tab.groupToken);
      } else {
        line.null();
      }
      line.member("group", tab.group).key("navigations").beginArray();
      for (const auto& entry : tab.history) {
        line.beginObject().member("index", entry.index).member("url", entry.url).member("title", entry.title).endObject();
      }
      line.endArray().endObject();
    }
    line.endArray().endObject();
    out.line(line.str());
  }
  if (state->tornTail) std::fprintf(stderr, "formatdump: %s ends inside a command (still being written)\n", file.c_str());
  if (state->skippedCommands > 0) {
    std::fprintf(stderr, "formatdump: %s: %u navigations with a URL that is not UTF-8 skipped\n", file.c_str(),
                 state->skippedCommands);
    return 1;
  }
  return 0;
}

}  // namespace formatdump
