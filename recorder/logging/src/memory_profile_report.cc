#include "plenum/logging/memory_profile_report.h"

#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <map>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "allocator_figures.h"
#include "base/clock.h"
#include "plenum/logging/plenum_logger.h"

namespace plenum {
namespace {

std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIx64, value);
  return text;
}

// A loaded image as the loader lists it. Filled inside dl_iterate_phdr's
// callback, which runs under the loader's lock: nothing there may allocate,
// since an allocation under the heap profiler unwinds the stack, and the
// unwinder may wait for that lock on another thread.
struct ImageRecord {
  std::array<char, 512> name{};
  std::uint64_t address = 0;
  std::array<unsigned char, 64> buildId{};
  std::size_t buildIdSize = 0;
};

struct ImageList {
  std::vector<ImageRecord> records;  // reserved before the walk
  std::size_t seen = 0;
};

// The GNU build id of a loaded image, from its PT_NOTE segments.
void readBuildId(const dl_phdr_info& info, ImageRecord& record) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info.dlpi_phdr[i];
    if (header.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const unsigned char*>(info.dlpi_addr + header.p_vaddr);
    const unsigned char* end = at + header.p_memsz;
    while (at + sizeof(ElfW(Nhdr)) <= end) {
      const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
      const std::size_t nameSize = (note->n_namesz + 3) & ~std::size_t{3};
      const std::size_t descSize = (note->n_descsz + 3) & ~std::size_t{3};
      const unsigned char* name = at + sizeof(ElfW(Nhdr));
      const unsigned char* desc = name + nameSize;
      if (desc + note->n_descsz > end) break;
      if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        record.buildIdSize = std::min<std::size_t>(note->n_descsz, record.buildId.size());
        std::memcpy(record.buildId.data(), desc, record.buildIdSize);
        return;
      }
      at = desc + descSize;
    }
  }
}

int addImage(dl_phdr_info* info, std::size_t, void* data) {
  auto& list = *static_cast<ImageList*>(data);
  const char* name = info->dlpi_name ? info->dlpi_name : "";
  if (*name == '\0' && list.seen == 0) name = "/proc/self/exe";  // the program itself
  if (*name == '\0') return 0;
  if (list.records.size() == list.records.capacity()) {
    ++list.seen;  // no room: the caller walks again with more
    return 0;
  }
  ++list.seen;
  ImageRecord& record = list.records.emplace_back();
  // A longer name is cut before the character the cut would split.
  std::size_t length = ::strnlen(name, record.name.size());
  if (length == record.name.size()) {
    --length;
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(record.name.data(), name, length);
  record.address = info->dlpi_addr;
  readBuildId(*info, record);
  return 0;
}

// The process's loaded images: name, load address and build id.
nlohmann::json loadedImages() {
  ImageList list;
  for (std::size_t room = 256;; room = list.seen + 16) {
    list.records.clear();
    list.records.reserve(room);
    list.seen = 0;
    ::dl_iterate_phdr(addImage, &list);
    if (list.seen <= list.records.size()) break;
  }
  nlohmann::json images = nlohmann::json::array();
  for (const auto& record : list.records) {
    nlohmann::json image = {{"name", std::string(record.name.data())},
                            {"load_address", hex(record.address)},
                            {"slide", static_cast<std::int64_t>(record.address)}};
    if (record.buildIdSize > 0) {
      std::string id;
      char byte[3];
      for (std::size_t k = 0; k < record.buildIdSize; ++k) {
        std::snprintf(byte, sizeof byte, "%02X", record.buildId[k]);
        id += byte;
      }
      image["uuid"] = id;
    }
    images.push_back(std::move(image));
  }
  return images;
}

// "Rss:" of smaps_rollup, in bytes.
std::optional<std::uint64_t> residentBytes() {
  std::ifstream in("/proc/self/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    unsigned long long kib = 0;
    if (std::sscanf(line.c_str(), "Rss: %llu kB", &kib) == 1) return kib * 1024;
  }
  return std::nullopt;
}

// The symbol tables of this process's images, for the frames the dynamic
// loader cannot name (the program's own functions are not exported).
class SymbolTables {
 public:
  SymbolTables() {
    callbacks_.find_elf = dwfl_linux_proc_find_elf;
    // The images' own symbol tables only: no separate debug files, nothing
    // asked of the network.
    callbacks_.find_debuginfo = [](Dwfl_Module*, void**, const char*, Dwarf_Addr, const char*, const char*,
                                   GElf_Word, char**) { return -1; };
    dwfl_ = dwfl_begin(&callbacks_);
    if (dwfl_ && (dwfl_linux_proc_report(dwfl_, ::getpid()) != 0 || dwfl_report_end(dwfl_, nullptr, nullptr) != 0)) {
      dwfl_end(dwfl_);
      dwfl_ = nullptr;
    }
  }
  ~SymbolTables() {
    if (dwfl_) dwfl_end(dwfl_);
  }
  SymbolTables(const SymbolTables&) = delete;
  SymbolTables& operator=(const SymbolTables&) = delete;

  std::optional<std::string> name(std::uint64_t frame) {
    if (!dwfl_) return std::nullopt;
    Dwfl_Module* module = dwfl_addrmodule(dwfl_, frame);
    if (!module) return std::nullopt;
    GElf_Off offset = 0;
    GElf_Sym symbol{};
    const char* name = dwfl_module_addrinfo(module, frame, &offset, &symbol, nullptr, nullptr, nullptr);
    if (!name) return std::nullopt;
    return std::string(name) + " + " + std::to_string(offset);
  }

 private:
  Dwfl_Callbacks callbacks_{};
  Dwfl* dwfl_ = nullptr;
};

// The frame as the loader names it: "<symbol> + <offset>", else as the
// image's symbol table does, else "0x…".
std::string frameName(std::uint64_t frame, SymbolTables& tables) {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(frame), &info) != 0 && info.dli_sname && info.dli_saddr) {
    const auto symbol = reinterpret_cast<std::uint64_t>(info.dli_saddr);
    if (symbol != 0 && symbol <= frame) return std::string(info.dli_sname) + " + " + std::to_string(frame - symbol);
  }
  if (auto named = tables.name(frame)) return *named;
  return hex(frame);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::int64_t millisecondsSince(const base::Clock& clock, base::MonotonicTime start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - start).count();
}

// "0.00" without calls.
std::string perCallMicroseconds(std::int64_t milliseconds, std::int64_t calls) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f",
                calls > 0 ? static_cast<double>(milliseconds) * 1000.0 / static_cast<double>(calls) : 0.0);
  return text;
}

std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  auto [at, error] = std::from_chars(text.data(), end, value, base);
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

ParsedHeapProfile parseHeapProfile(std::string_view profile) {
  ParsedHeapProfile parsed;
  std::size_t start = 0;
  bool header = true;
  while (start < profile.size()) {
    auto end = profile.find('\n', start);
    // The profiler's buffer is bounded: a profile may end inside a line.
    const bool whole = end != std::string_view::npos;
    if (!whole) end = profile.size();
    std::string_view line = profile.substr(start, end - start);
    start = end + 1;
    if (header) {  // "heap profile: ..."
      header = false;
      continue;
    }
    if (line.rfind("MAPPED_LIBRARIES:", 0) == 0) break;
    const auto at = line.find(" @ ");
    const auto colon = line.find(':');
    const auto bracket = line.find('[');
    if (at == std::string_view::npos || colon == std::string_view::npos || bracket == std::string_view::npos ||
        colon > bracket) {
      continue;
    }
    const auto objects = number(trimmed(line.substr(0, colon)));
    const auto bytes = number(trimmed(line.substr(colon + 1, bracket - colon - 1)));
    if (!objects || !bytes || *bytes == 0) continue;
    HeapProfileSite site{*bytes, static_cast<std::int64_t>(*objects), {}};
    bool usable = whole;
    for (std::string_view rest = line.substr(at + 3); usable && !rest.empty();) {
      const auto space = rest.find(' ');
      const auto word = rest.substr(0, space);
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      if (word.empty()) continue;
      auto frame = number(word);
      if (frame) site.frames.push_back(*frame);
      usable = frame.has_value();
    }
    if (usable && !site.frames.empty()) {
      parsed.sites.push_back(std::move(site));
    } else {
      ++parsed.unreadableStacks;
    }
  }
  return parsed;
}

std::optional<std::string> buildMemoryProfileReport(const PlenumLogger& logger, double windowSeconds,
                                                    std::string_view heapProfile) {
  const base::Clock& clock = logger.context()->clock();
  const auto enumerateStart = clock.monotonicNow();
  ParsedHeapProfile parsed = parseHeapProfile(heapProfile);
  std::int64_t blocks = 0;
  std::uint64_t bytes = 0;
  for (const auto& site : parsed.sites) {
    blocks += site.count;
    bytes += site.bytes;
  }
  const auto enumerateMs = millisecondsSince(clock, enumerateStart);
  // The profile holds only the blocks allocated since it began: far fewer
  // than the allocator holds says the report shows a small part of the heap.
  const AllocatorFigures allocator = allocatorFigures();
  if (allocator.blocksInUse != 0 && allocator.blocksInUse > 2 * static_cast<std::uint64_t>(blocks)) {
    logger.warn("Desktop SDK memory profile enumeration incomplete: saw " + std::to_string(blocks) + " of " +
                std::to_string(allocator.blocksInUse) + " live blocks");
  }
  if (blocks < 1) {
    logger.warn("Desktop SDK memory profile failed: zone enumeration produced no blocks");
    return std::nullopt;
  }

  // Sites of the same stack are one site (the profile may list a stack
  // more than once); at most kMaxSites, the blocks of the rest counted as
  // dropped.
  const auto lookupStart = clock.monotonicNow();
  const auto lookups = static_cast<std::int64_t>(parsed.sites.size()) + parsed.unreadableStacks;
  std::vector<HeapProfileSite> sites;
  std::map<std::vector<std::uint64_t>, std::size_t> byStack;
  std::int64_t dropped = 0;
  for (auto& site : parsed.sites) {
    if (auto it = byStack.find(site.frames); it != byStack.end()) {
      sites[it->second].bytes += site.bytes;
      sites[it->second].count += site.count;
    } else if (sites.size() >= kMaxSites) {
      dropped += site.count;
    } else {
      byStack.emplace(site.frames, sites.size());
      sites.push_back(std::move(site));
    }
  }
  const auto lookupMs = millisecondsSince(clock, lookupStart);
  logger.info("Desktop SDK memory profile timing: enumerate " + std::to_string(enumerateMs) + "ms, lookups " +
              std::to_string(lookupMs) + "ms over " + std::to_string(lookups) + " calls (" +
              perCallMicroseconds(lookupMs, lookups) + "us/call, " + std::to_string(parsed.unreadableStacks) +
              " unrecorded)");

  const auto encodeStart = clock.monotonicNow();
  std::stable_sort(sites.begin(), sites.end(), [](const auto& a, const auto& b) { return a.bytes > b.bytes; });
  if (sites.size() > kMaxReportedSites) sites.resize(kMaxReportedSites);
  nlohmann::json reported = nlohmann::json::array();
  SymbolTables tables;
  for (const auto& site : sites) {
    nlohmann::json frames = nlohmann::json::array(), addresses = nlohmann::json::array();
    for (auto frame : site.frames) {
      frames.push_back(frameName(frame, tables));
      addresses.push_back(hex(frame));
    }
    reported.push_back({{"bytes", site.bytes}, {"count", site.count}, {"frames", std::move(frames)},
                        {"frame_addresses", std::move(addresses)}});
  }

  nlohmann::json report = {
      {"schema", 2},
      {"generated_unix_ms",
       std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count()},
      {"window_secs", static_cast<std::int64_t>(windowSeconds)},
      {"blocks_enumerated", blocks},
      {"blocks_observed", blocks},
      {"blocks_sampled", blocks},
      {"stride", 1},
      {"scale", 1.0},
      {"bytes_total_sampled", bytes},
      {"overflow_dropped", 0},
      {"sites_dropped", dropped},
      {"blocks_implausible", 0},
      {"malloc_in_use_bytes", allocator.inUseBytes},
      {"malloc_blocks_in_use", allocator.blocksInUse},
      {"images", loadedImages()},
      {"sites", std::move(reported)},
  };
  if (auto resident = residentBytes()) report["phys_footprint_bytes"] = *resident;
  std::string text;
  try {
    // Names from the loader are bytes: what is not UTF-8 becomes U+FFFD.
    text = report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& error) {
    logger.warn(std::string("Desktop SDK memory profile failed to encode JSON: ") + error.what());
    return std::nullopt;
  }
  logger.info("Desktop SDK memory profile timing: symbolicate and encode " +
              std::to_string(millisecondsSince(clock, encodeStart)) + "ms");
  logger.info("Desktop SDK memory profile built: " + std::to_string(blocks) + " blocks enumerated, " +
              std::to_string(blocks) + " sampled, stride 1, " + std::to_string(sites.size()) + " sites, 0 dropped, " +
              std::to_string(dropped) + " sites dropped, 0 implausible");
  return text;
}

}  // namespace plenum
