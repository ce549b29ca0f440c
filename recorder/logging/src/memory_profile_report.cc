#include "plenum/logging/memory_profile_report.h"

#include <elf.h>
#include <link.h>
#include <malloc.h>

#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

namespace plenum {
namespace {

std::string hex(std::uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%" PRIx64, value);
  return text;
}

// The GNU build id of a loaded image, from its PT_NOTE segments.
std::optional<std::string> buildId(const dl_phdr_info& info) {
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
        std::string id;
        char byte[3];
        for (std::size_t k = 0; k < note->n_descsz; ++k) {
          std::snprintf(byte, sizeof byte, "%02X", desc[k]);
          id += byte;
        }
        return id;
      }
      at = desc + descSize;
    }
  }
  return std::nullopt;
}

int addImage(dl_phdr_info* info, std::size_t, void* data) {
  auto& images = *static_cast<nlohmann::json*>(data);
  std::string name = info->dlpi_name ? info->dlpi_name : "";
  if (name.empty() && images.empty()) name = "/proc/self/exe";  // the program itself
  if (name.empty()) return 0;
  nlohmann::json image = {{"name", name}, {"load_address", hex(info->dlpi_addr)},
                          {"slide", static_cast<std::int64_t>(info->dlpi_addr)}};
  if (auto id = buildId(*info)) image["uuid"] = *id;
  images.push_back(std::move(image));
  return 0;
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

}  // namespace

std::string buildMemoryProfileReport(const base::Clock& clock, double windowSeconds) {
  const struct mallinfo2 allocator = ::mallinfo2();
  nlohmann::json images = nlohmann::json::array();
  ::dl_iterate_phdr(addImage, &images);
  nlohmann::json report = {
      {"schema", 2},
      {"generated_unix_ms",
       std::chrono::duration_cast<std::chrono::milliseconds>(clock.now().time_since_epoch()).count()},
      {"window_secs", static_cast<std::int64_t>(windowSeconds)},
      {"malloc_in_use_bytes", static_cast<std::uint64_t>(allocator.uordblks + allocator.hblkhd)},
      {"malloc_blocks_in_use", static_cast<std::uint64_t>(allocator.hblks)},
      {"images", std::move(images)},
      {"sites", nlohmann::json::array()},
  };
  if (auto resident = residentBytes()) report["phys_footprint_bytes"] = *resident;
  return report.dump();
}

}  // namespace plenum
